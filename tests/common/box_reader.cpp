/*
 * Parses MPEG-4 boxes out of a byte vector into a tree and finds boxes by dotted path. ParseRange
 * walks one level of sibling boxes and recurses into those that ChildrenOffset says hold boxes,
 * passing each child its parent's type. FindBox walks the tree one path step at a time, and
 * BoxBytes joins parsing and lookup. Reads stay inside the range being parsed, and a malformed
 * size ends the current list instead of throwing.
 */
#include "box_reader.h"

namespace testcommon {

uint32_t ReadU32(const std::vector<uint8_t>& data, std::size_t offset)
{
    if (offset + 4 > data.size())
        return 0;
    return (uint32_t(data[offset]) << 24) | (uint32_t(data[offset + 1]) << 16) |
           (uint32_t(data[offset + 2]) << 8) | data[offset + 3];
}

uint16_t ReadU16(const std::vector<uint8_t>& data, std::size_t offset)
{
    if (offset + 2 > data.size())
        return 0;
    return static_cast<uint16_t>((data[offset] << 8) | data[offset + 1]);
}

namespace {

// Bytes between a box's header and its first child; -1 for a box that holds no boxes.
int ChildrenOffset(const std::string& type, const std::string& parent)
{
    // Containers whose payload is nothing but boxes.
    static const char* const Plain[] = {"moov", "trak", "mdia", "minf", "stbl",
                                        "udta", "dinf", "edts", "ilst"};
    for (const char* plain : Plain) {
        if (type == plain)
            return 0;
    }
    // 'meta' carries a 4-byte version and flags first; 'stsd' and 'dref' carry that word and a
    // 4-byte entry count.
    if (type == "meta")
        return 4;
    if (type == "stsd" || type == "dref")
        return 8;
    // 28 bytes of sample entry fields precede these entries' child boxes.
    if (parent == "stsd" && (type == "mp4a" || type == "alac"))
        return 28;
    if (parent == "ilst")
        return 0;  // an item holds its 'data' (and 'mean', 'name') boxes
    return -1;
}

std::vector<Box> ParseRange(const std::vector<uint8_t>& data, std::size_t begin, std::size_t end,
                            const std::string& parent)
{
    std::vector<Box> boxes;
    std::size_t at = begin;
    // A box needs at least its 8-byte size and type to be read.
    while (at + 8 <= end) {
        Box box;
        uint64_t size = ReadU32(data, at);
        box.type.assign(reinterpret_cast<const char*>(&data[at + 4]), 4);
        std::size_t header = 8;
        // Size 1 means a 64-bit size follows the type, making the header 16 bytes.
        if (size == 1) {
            if (at + 16 > end)
                break;
            size = (uint64_t(ReadU32(data, at + 8)) << 32) | ReadU32(data, at + 12);
            header = 16;
        } else if (size == 0) {
            size = end - at;  // to the end of the file
        }
        // A size smaller than its own header, or one running past the range, ends this level; the
        // boxes found so far are kept.
        if (size < header || size > end - at)
            break;
        // A 'uuid' box's 16-byte extended type sits between the header and the payload.
        if (box.type == "uuid")
            header += 16;
        box.offset = at;
        box.size = static_cast<std::size_t>(size);
        box.payload = at + header;
        const int childrenOffset = ChildrenOffset(box.type, parent);
        // Example: an 'stsd' of 100 bytes at offset 500 has payload 508, and its children are
        // parsed from 516 to 600.
        if (childrenOffset >= 0 && box.payload + childrenOffset <= at + box.size)
            box.children = ParseRange(data, box.payload + childrenOffset, at + box.size, box.type);
        // The size is at least the header, so each pass moves forward and the loop ends.
        at += box.size;
        boxes.push_back(std::move(box));
    }
    return boxes;
}

}  // namespace

std::vector<Box> ParseBoxes(const std::vector<uint8_t>& data)
{
    return ParseRange(data, 0, data.size(), "");
}

const Box* FindBox(const std::vector<Box>& boxes, const std::string& dottedPath)
{
    const auto dot = dottedPath.find('.');
    std::string step = dottedPath.substr(0, dot);
    std::size_t index = 0;
    // Example: step "trak[1]" becomes type "trak" with index 1; stoul stops at the ']'.
    if (const auto open = step.find('['); open != std::string::npos) {
        index = std::stoul(step.substr(open + 1));
        step.resize(open);
    }
    for (const Box& box : boxes) {
        // index counts down only on boxes of the right type, so the box reached at zero is the
        // n-th of that type.
        if (box.type != step || index-- != 0)
            continue;
        // Only the first match of a step is followed; if its children lack the rest of the path
        // the answer is null, without trying later siblings.
        return dot == std::string::npos ? &box : FindBox(box.children, dottedPath.substr(dot + 1));
    }
    return nullptr;
}

std::vector<uint8_t> BoxBytes(const std::vector<uint8_t>& data, const std::string& dottedPath)
{
    // The tree lives only in this call, so a copy of the bytes is returned rather than a pointer
    // into it.
    const std::vector<Box> boxes = ParseBoxes(data);
    const Box* box = FindBox(boxes, dottedPath);
    if (!box)
        return {};
    return std::vector<uint8_t>(data.begin() + box->offset, data.begin() + box->offset + box->size);
}

}  // namespace testcommon
