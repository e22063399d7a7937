/*
 * Builds the field layouts of the movie header, track header and media header (any other type
 * given to MP4HeaderAtom) and of the handler box. Time and duration fields take 4 bytes in version
 * 0 and 8 in version 1, so the layout is rebuilt whenever the version changes: on reading, from
 * the first payload byte, and in SetVersion, which carries values across. The handler reader takes
 * the name either as a counted string filling the rest of the box or as a zero-terminated string,
 * keeping any bytes after the terminator.
 */
#include <map>

#include "mp4_atoms.h"
#include "mp4_error.h"

namespace {

// The identity transformation matrix of 'mvhd' and 'tkhd'.
std::vector<uint8_t> IdentityMatrix()
{
    // Nine 32-bit big-endian entries; only the three diagonal ones are nonzero.
    std::vector<uint8_t> matrix(36, 0);
    matrix[1] = 1;   // 0x00010000 at 0
    matrix[17] = 1;  // 0x00010000 at 16
    matrix[32] = 0x40;
    return matrix;
}

}  // namespace

MP4HeaderAtom::MP4HeaderAtom(const char* type) : MP4Atom(type)
{
    // The fields must exist before the defaults below can be set by name.
    BuildFields(0);
    if (IsType("mvhd")) {
        IntegerProperty("timeScale")->SetValue(1000);
        // 0x00010000 is 1.0 in 16.16 fixed point, 0x0100 is 1.0 in 8.8.
        IntegerProperty("rate")->SetValue(0x00010000);
        IntegerProperty("volume")->SetValue(0x0100);
        BytesProperty("matrix")->SetValue(IdentityMatrix());
        IntegerProperty("nextTrackId")->SetValue(1);
    } else if (IsType("tkhd")) {
        IntegerProperty("flags")->SetValue(1);
        BytesProperty("matrix")->SetValue(IdentityMatrix());
    } else {
        IntegerProperty("timeScale")->SetValue(1000);
        IntegerProperty("language")->SetValue(0x55C4);  // "und"
    }
}

void MP4HeaderAtom::BuildFields(uint8_t version)
{
    // Every call starts from an empty layout, so earlier values are lost; SetVersion saves them
    // first.
    properties_.clear();
    // Version 1 widens creationTime, modificationTime and duration to 8 bytes each.
    unsigned timeBytes = version == 1 ? 8 : 4;
    AddVersionAndFlags(version);
    Add<MP4IntegerProperty>("creationTime", timeBytes);
    Add<MP4IntegerProperty>("modificationTime", timeBytes);
    if (IsType("mvhd")) {
        Add<MP4IntegerProperty>("timeScale", 4);
        Add<MP4IntegerProperty>("duration", timeBytes);
        Add<MP4IntegerProperty>("rate", 4);
        Add<MP4IntegerProperty>("volume", 2);
        Add<MP4BytesProperty>("reserved", 10, MP4BytesProperty::Sizing::Fixed, true);
        Add<MP4BytesProperty>("matrix", 36, MP4BytesProperty::Sizing::Fixed);
        Add<MP4BytesProperty>("predefined", 24, MP4BytesProperty::Sizing::Fixed);
        Add<MP4IntegerProperty>("nextTrackId", 4);
    } else if (IsType("tkhd")) {
        Add<MP4IntegerProperty>("trackId", 4);
        Add<MP4IntegerProperty>("reserved1", 4, 0, true);
        Add<MP4IntegerProperty>("duration", timeBytes);
        Add<MP4BytesProperty>("reserved2", 8, MP4BytesProperty::Sizing::Fixed, true);
        Add<MP4IntegerProperty>("layer", 2);
        Add<MP4IntegerProperty>("alternateGroup", 2);
        Add<MP4IntegerProperty>("volume", 2);
        Add<MP4IntegerProperty>("reserved3", 2, 0, true);
        Add<MP4BytesProperty>("matrix", 36, MP4BytesProperty::Sizing::Fixed);
        Add<MP4IntegerProperty>("width", 4);
        Add<MP4IntegerProperty>("height", 4);
    } else {
        Add<MP4IntegerProperty>("timeScale", 4);
        Add<MP4IntegerProperty>("duration", timeBytes);
        Add<MP4IntegerProperty>("language", 2);
        Add<MP4IntegerProperty>("quality", 2);
    }
}

uint8_t MP4HeaderAtom::Version() const
{
    return static_cast<uint8_t>(IntegerProperty("version")->Value());
}

void MP4HeaderAtom::SetVersion(uint8_t version)
{
    // Values are saved by name, and the names are the same in both layouts, so each one comes
    // back: a version 0 duration of 600 lands in the 8-byte field of version 1.
    std::map<std::string, uint64_t> integers;
    std::map<std::string, std::vector<uint8_t>> bytes;
    for (auto& property : properties_) {
        if (property->Type() == MP4PropertyType::Integer)
            integers[property->Name()] = static_cast<MP4IntegerProperty*>(property.get())->Value();
        else
            bytes[property->Name()] = static_cast<MP4BytesProperty*>(property.get())->Value();
    }
    BuildFields(version);
    for (auto& property : properties_) {
        if (property->Type() == MP4PropertyType::Integer)
            static_cast<MP4IntegerProperty*>(property.get())->SetValue(integers[property->Name()]);
        else
            static_cast<MP4BytesProperty*>(property.get())->SetValue(bytes[property->Name()]);
    }
    // The restore loop put the old version number back, so the new one is set last.
    IntegerProperty("version")->SetValue(version);
}

void MP4HeaderAtom::Read(MP4ByteReader& payload)
{
    if (payload.Remaining() < 1)
        MP4Throw("MP4HeaderAtom::Read", "empty '%s'", Type());
    // Only peeked, not consumed: MP4Atom::Read reads it again as the version field of the rebuilt
    // layout.
    uint8_t version = *payload.Current();
    if (version > 1)
        MP4Throw("MP4HeaderAtom::Read", "'%s' version %u is unknown", Type(), version);
    BuildFields(version);
    MP4Atom::Read(payload);
}

MP4HdlrAtom::MP4HdlrAtom() : MP4Atom("hdlr")
{
    AddVersionAndFlags();
    Add<MP4IntegerProperty>("reserved1", 4);
    Add<MP4BytesProperty>("handlerType", 4, MP4BytesProperty::Sizing::Fixed);
    Add<MP4BytesProperty>("reserved2", 12, MP4BytesProperty::Sizing::Fixed);
    Add<MP4StringProperty>("name");
}

void MP4HdlrAtom::Read(MP4ByteReader& payload)
{
    // Reads the fixed fields ahead of the name.
    ReadProperties(payload, 0, 5);
    auto* name = static_cast<MP4StringProperty*>(FindLocalProperty("name"));
    size_t left = payload.Remaining();
    // Counted form: 6 bytes left that start with 5 give a 5-byte name, taken whole, zero bytes
    // included.
    if (left >= 1 && *payload.Current() == left - 1) {
        payload.Skip(1);
        std::vector<uint8_t> text = payload.ReadVector(left - 1);
        name->SetValue(std::string(text.begin(), text.end()));
        return;
    }
    const uint8_t* start = payload.Current();
    size_t length = 0;
    while (length < left && start[length] != 0)
        ++length;
    name->SetValue(std::string(reinterpret_cast<const char*>(start), length));
    // The terminator is consumed when found; a name that runs to the end of the box takes all of
    // it.
    payload.Skip(length < left ? length + 1 : length);
    // The extra property exists only when bytes remain, so a box that ends at its terminator keeps
    // the plain layout.
    if (payload.Remaining()) {
        // Bytes after the terminator stay with the box.
        Add<MP4BytesProperty>("trailing", 0, MP4BytesProperty::Sizing::RestOfBox)->Read(payload);
    }
}
