#include <cstring>

#include "mp4_atoms.h"

MP4OpaqueAtom::MP4OpaqueAtom(const char* type) : MP4Atom(type)
{
    Add<MP4BytesProperty>("data", 0, MP4BytesProperty::Sizing::RestOfBox);
}

MP4MetaAtom::MP4MetaAtom() : MP4StandardAtom("meta") { }

bool MP4MetaAtom::IsQuickTimeForm(const MP4ByteReader& payload)
{
    if (payload.Remaining() < 8 || std::memcmp(payload.Current() + 4, "hdlr", 4) != 0)
        return false;
    // An ISO 'meta' has version and flags there, zero in every known file, which
    // never reads as a size; a non-zero version would have to spell 'hdlr' next.
    uint32_t size = MP4ReadBE32(payload.Current());
    return size >= 8 && size <= payload.Remaining();
}

void MP4MetaAtom::Read(MP4ByteReader& payload)
{
    if (IsQuickTimeForm(payload)) {
        properties_.erase(properties_.begin(), properties_.begin() + 2);  // version, flags
    }
    MP4StandardAtom::Read(payload);
}
