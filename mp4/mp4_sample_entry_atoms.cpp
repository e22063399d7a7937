/*
 * Builds the two sample-table boxes whose layout depends on one of their own fields. In the sound
 * sample entry, extra fields depend on the sound version. In 'stsz', the size table is present
 * only when the shared sample size is 0. Both add their properties in file order and then read or
 * write them in index ranges, so those ranges must match the order of the Add calls.
 */
#include "mp4_atoms.h"
#include "mp4_error.h"

MP4SoundEntryAtom::MP4SoundEntryAtom(const char* type) : MP4Atom(type)
{
    Add<MP4BytesProperty>("reserved1", 6, MP4BytesProperty::Sizing::Fixed, true);
    Add<MP4IntegerProperty>("dataReferenceIndex", 2, 1);
    Add<MP4IntegerProperty>("soundVersion", 2);
    Add<MP4BytesProperty>("reserved2", 6, MP4BytesProperty::Sizing::Fixed, true);
    Add<MP4IntegerProperty>("channels", 2, 2);
    Add<MP4IntegerProperty>("sampleSize", 2, 16);
    Add<MP4IntegerProperty>("packetSize", 2);
    // The rate as a plain integer in the four bytes at offset 30; with the two
    // zero bytes after it a rate below 65536 reads as 16.16 fixed point at 32.
    Add<MP4IntegerProperty>("timeScale", 4);
    Add<MP4IntegerProperty>("reserved3", 2, 0, true);
    // The count of standard fields, which add up to 28 bytes. Version-specific fields are inserted
    // at this index, between the standard fields and the child boxes.
    fixedFields_ = properties_.size();
    // Only 'mp4a' requires a single 'esds' child. Other sound entry types expect no children.
    if (IsType("mp4a"))
        ExpectChild("esds", true, true);
}

void MP4SoundEntryAtom::Read(MP4ByteReader& payload)
{
    // Reads up to and including soundVersion first, because that field decides which fields come
    // next.
    ReadProperties(payload, 0, 3);
    uint64_t version = IntegerProperty("soundVersion")->Value();
    // QuickTime sound descriptions of version 1 and 2 carry more fields.
    size_t extra = version == 1 ? 16 : version == 2 ? 36 : 0;
    if (extra) {
        auto fields = std::make_unique<MP4BytesProperty>("soundVersionFields", extra,
                                                         MP4BytesProperty::Sizing::Fixed, true);
        properties_.insert(properties_.begin() + static_cast<std::ptrdiff_t>(fixedFields_),
                           std::move(fields));
    }
    // Reads from reserved2 to the end, which now includes any inserted version fields.
    ReadProperties(payload, 3);
    ReadChildAtoms(payload);
}

MP4StszAtom::MP4StszAtom() : MP4Atom("stsz")
{
    AddVersionAndFlags();
    Add<MP4IntegerProperty>("sampleSize", 4);
    auto* count = Add<MP4IntegerProperty>("sampleCount", 4);
    Add<MP4TableProperty>("entries", count, 1, 4);
}

void MP4StszAtom::Read(MP4ByteReader& payload)
{
    // Properties 0 to 3 are the fields before the table. The table is property 4.
    ReadProperties(payload, 0, 4);
    // A nonzero sampleSize means every sample has that size and no per-sample table follows.
    if (IntegerProperty("sampleSize")->Value() == 0)
        ReadProperties(payload, 4, 5);
    ReadChildAtoms(payload);
}

void MP4StszAtom::ReadDeferred(MP4ByteReader& head, MP4InputFile* file, uint64_t tableOffset)
{
    ReadProperties(head, 0, 4);
    auto* entries = static_cast<MP4TableProperty*>(FindLocalProperty("entries"));
    // The table is pointed at its place in the file rather than read, with the sampleCount just
    // read as its row count.
    entries->Defer(file, tableOffset, IntegerProperty("sampleCount")->Value());
}

void MP4StszAtom::Write(MP4ByteWriter& writer)
{
    BeginWrite(writer);
    WriteProperties(writer, 0, 4);
    // The same rule applies on writing, so a box with a shared size writes no table.
    if (IntegerProperty("sampleSize")->Value() == 0)
        WriteProperties(writer, 4, 5);
    FinishWrite(writer);
}
