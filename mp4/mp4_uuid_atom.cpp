/*
 * Reads a 'uuid' box by sizing its "data" bytes to everything left in the payload, then reading
 * them.
 */
#include "mp4_atoms.h"

MP4UuidAtom::MP4UuidAtom() : MP4Atom("uuid")
{
    Add<MP4BytesProperty>("data", 0, MP4BytesProperty::Sizing::Current);
}

void MP4UuidAtom::Read(MP4ByteReader& payload)
{
    auto* data = BytesProperty("data");
    data->SetReadLength(static_cast<uint32_t>(payload.Remaining()));
    data->Read(payload);
}
