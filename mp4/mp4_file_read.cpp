#include <cstring>

#include "mp4_error.h"
#include "mp4_file.h"

namespace {

bool IsDiskBox(const char* type)
{
    return std::memcmp(type, "mdat", 4) == 0 || std::memcmp(type, "free", 4) == 0 ||
           std::memcmp(type, "skip", 4) == 0 || std::memcmp(type, "wide", 4) == 0;
}

} // namespace

void MP4File::Read(const char* fileName)
{
    if (!fileName)
        MP4Throw("MP4File::Read", "no file name");
    name_ = fileName;
    input_.Open(name_);
    uint64_t fileSize = input_.Size();
    uint64_t position = 0;
    while (position < fileSize) {
        uint8_t head[32];
        size_t headBytes = static_cast<size_t>(std::min<uint64_t>(sizeof head, fileSize - position));
        input_.ReadAt(position, head, headBytes);
        MP4AtomHeader header = MP4ParseAtomHeader(head, headBytes, fileSize - position, true);
        if (IsDiskBox(header.type)) {
            // Media data stays on disk; the optimisation pass copies it chunk by chunk.
            MP4DiskBox box{};
            std::memcpy(box.type, header.type, 4);
            box.offset = position;
            box.size = header.size;
            box.headerSize = header.headerSize;
            diskBoxes_.push_back(box);
        } else {
            // The box's size is bounded by the file, so this allocation is too.
            std::vector<uint8_t> payload(static_cast<size_t>(header.size - header.headerSize));
            input_.ReadAt(position + header.headerSize, payload.data(), payload.size());
            MP4ByteReader reader(payload.data(), payload.size());
            MP4ReadAtomPayload(root_.get(), header, reader);
        }
        position += header.size;
    }
    Moov();
}
