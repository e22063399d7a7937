// The system's box classes added to the library: the 'uuid' box, the ©-text boxes
// and 'udta' with the children it expects.
#pragma once

#include "mp4_atom.h"

// A box of type 'uuid': the 16-byte extended type lives in the header (the base
// class reads and writes it); the payload is the property "data".
class MP4UuidAtom : public MP4Atom {
public:
    MP4UuidAtom();
    void Read(MP4ByteReader& payload) override;
    void Write(MP4ByteWriter& writer) override;
};

// The item table's text-box codes ('©nam', '©cmt', '©lyr', '©cpy', '©prd', '©des'):
// directly under 'udta' a QuickTime text box ("reserved2", "metadata"), elsewhere
// an item holding one 'data'.
class MP4Meta2Atom : public MP4Atom {
public:
    explicit MP4Meta2Atom(const char* type);
    static bool IsMeta2Type(const char* type);
    void Read(MP4ByteReader& payload) override;
};

// 'udta': keeps every child in the order read; its list of expected children
// only drives the read diagnostics.
class MP4UdtaAtom : public MP4Atom {
public:
    MP4UdtaAtom();
    void Read(MP4ByteReader& payload) override;
};
