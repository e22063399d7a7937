#pragma once

#include "mp4_atoms.h"

// The 'alac' sample entry: the audio sample entry fields, then "alacInfo", the
// ALAC decoder configuration, taken whole (36 bytes when read), never parsed.
class MP4AlacAtom : public MP4SoundEntryAtom {
public:
    MP4AlacAtom();
    static MP4Atom* Make(const char* type);
};
