// Reading a file: the box tree comes into memory except what grows with the
// media: 'mdat' stays on disk, and so does a large sample size table, read
// through a small window when it is needed. Containers on the way to it
// ('moov', 'trak', 'mdia', 'minf', 'stbl') are walked on disk; every other box
// is read whole (its size bounded by the file) and parsed from memory.
#include <cstring>

#include "mp4_atom_factory.h"
#include "mp4_atoms.h"
#include "mp4_error.h"
#include "mp4_file.h"

namespace {

bool IsOneOf(const char* type, std::initializer_list<const char*> types)
{
    for (const char* candidate : types) {
        if (std::memcmp(type, candidate, 4) == 0)
            return true;
    }
    return false;
}

bool IsDiskBox(const char* type)
{
    return IsOneOf(type, {"mdat", "free", "skip", "wide"});
}

bool IsWalkedContainer(const char* type)
{
    return IsOneOf(type, {"moov", "trak", "mdia", "minf", "stbl"});
}

// Size tables below this stay in memory (the fuzz build lowers it to reach the
// other path with small inputs).
#ifndef MP4_DEFERRED_TABLE_BYTES
#define MP4_DEFERRED_TABLE_BYTES (64 * 1024)
#endif
constexpr uint64_t DeferredTableBytes = MP4_DEFERRED_TABLE_BYTES;

}  // namespace

void MP4File::Read(const char* fileName)
{
    if (!fileName)
        MP4Throw("MP4File::Read", "no file name");
    name_ = fileName;
    input_.Open(name_);
    ReadBoxes(root_.get(), 0, input_.Size());
    Moov();
}

void MP4File::ReadBoxes(MP4Atom* parent, uint64_t begin, uint64_t end)
{
    bool topLevel = parent == root_.get();
    uint64_t position = begin;
    while (position < end) {
        uint64_t left = end - position;
        if (!topLevel && left < 8) {
            parent->trailing_.resize(static_cast<size_t>(left));
            input_.ReadAt(position, parent->trailing_.data(), parent->trailing_.size());
            break;
        }
        uint8_t head[32];
        size_t headBytes = static_cast<size_t>(std::min<uint64_t>(sizeof head, left));
        input_.ReadAt(position, head, headBytes);
        MP4AtomHeader header = MP4ParseAtomHeader(head, headBytes, left, topLevel);
        if (topLevel && IsDiskBox(header.type)) {
            // Media data stays on disk, unread; the optimisation pass copies it chunk by chunk.
        } else if (IsWalkedContainer(header.type) && parent->Depth() + 1 <= MP4MaxAtomDepth) {
            MP4Atom* atom = parent->AddChild(MP4CreateAtom(parent, header.type));
            atom->size_ = header.size;
            if (!atom->Properties().empty())
                MP4Throw("MP4File::Read", "container '%s' with fields", header.type);
            ReadBoxes(atom, position + header.headerSize, position + header.size);
            atom->CheckExpectedChildren();
        } else if (!ReadLargeSizeTable(parent, header, position)) {
            // The box's size is bounded by the file, so this allocation is too.
            std::vector<uint8_t> payload(static_cast<size_t>(header.size - header.headerSize));
            input_.ReadAt(position + header.headerSize, payload.data(), payload.size());
            MP4ByteReader reader(payload.data(), payload.size());
            MP4ReadAtomPayload(parent, header, reader);
        }
        position += header.size;
    }
}

bool MP4File::ReadLargeSizeTable(MP4Atom* parent, const MP4AtomHeader& header, uint64_t position)
{
    constexpr size_t Fields = 12;  // version and flags, sample size, sample count
    uint64_t payloadBytes = header.size - header.headerSize;
    if (std::memcmp(header.type, "stsz", 4) != 0 || payloadBytes < Fields + DeferredTableBytes)
        return false;
    uint8_t fields[Fields];
    input_.ReadAt(position + header.headerSize, fields, Fields);
    uint32_t sampleSize = MP4ReadBE32(fields + 4);
    uint64_t count = MP4ReadBE32(fields + 8);
    // Only the plain layout is left on disk; anything else is read as usual.
    if (sampleSize != 0 || count * 4 != payloadBytes - Fields)
        return false;
    if (parent->Depth() + 1 > MP4MaxAtomDepth)
        MP4Throw("MP4ReadAtom", "boxes nested too deeply");
    auto created = MP4CreateAtom(parent, header.type);
    auto* stsz = dynamic_cast<MP4StszAtom*>(created.get());
    if (!stsz)
        return false;
    parent->AddChild(std::move(created));
    stsz->size_ = header.size;
    MP4ByteReader head(fields, Fields);
    stsz->ReadDeferred(head, &input_, position + header.headerSize + Fields);
    return true;
}
