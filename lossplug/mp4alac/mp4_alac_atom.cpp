/*
 * Builds the 'alac' sample entry: the sound-entry fields, a 36-byte "alacInfo" property and an
 * optional nested 'alac' child.
 */
#include "mp4_alac_atom.h"

namespace {
constexpr size_t AlacInfoBytes = 36;
}

MP4AlacAtom::MP4AlacAtom() : MP4SoundEntryAtom("alac")
{
    Add<MP4BytesProperty>("alacInfo", AlacInfoBytes, MP4BytesProperty::Sizing::Current);
    ExpectChild("alac", false, false);
}

MP4Atom* MP4AlacAtom::Make(const char*)
{
    return new MP4AlacAtom();
}
