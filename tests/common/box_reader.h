// A small reader of MPEG-4 boxes of the tests' own, apart from the library under test:
// the tree of boxes in a file's bytes, and a box found by its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testcommon {

struct Box {
    std::string type;         // four characters; 0xA9 kept as the byte
    std::size_t offset = 0;   // of the box's header in the file
    std::size_t size = 0;     // header included
    std::size_t payload = 0;  // offset of what follows the header (and a 'uuid' box's 16-byte type)
    std::vector<Box> children;
};

// Every box of the file, with the children of the boxes that hold boxes ('moov', 'trak',
// ..., 'meta' after its version and flags, 'stsd' and 'dref' after their entry count, the
// 'mp4a' and 'alac' sample entries, each 'ilst' item). A box whose size runs past its
// parent ends the list it is in.
std::vector<Box> ParseBoxes(const std::vector<uint8_t>& data);

// The first box along a dotted path such as "moov.trak.mdia.mdhd", or null; "type[n]" in
// a step picks the n-th (from 0) of the boxes of that type, as in "moov.trak[1].tkhd".
const Box* FindBox(const std::vector<Box>& boxes, const std::string& dottedPath);

// The bytes of the whole box (header included) along a dotted path; empty when absent.
std::vector<uint8_t> BoxBytes(const std::vector<uint8_t>& data, const std::string& dottedPath);

// Big-endian numbers; 0 past the end.
uint32_t ReadU32(const std::vector<uint8_t>& data, std::size_t offset);
uint16_t ReadU16(const std::vector<uint8_t>& data, std::size_t offset);

}  // namespace testcommon
