// The compiled resource image (.res): a sequence of DWORD-aligned records, each a
// header (data size, header size, type, name, version, flags, language, version,
// characteristics) followed by its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win32/win32.h"

namespace win32layer {

struct ResourceKey {
    int ordinal = -1;     // the 16-bit id, or -1 for a name
    std::u16string name;  // when ordinal is -1
};

struct ResourceEntry {
    ResourceKey type;
    ResourceKey name;
    uint16_t language = 0;
    const uint8_t* data = nullptr;  // inside the image, which outlives the entry
    uint32_t size = 0;
};

// Every record of the image, or false when any part of it is malformed: a missing
// opening entry, a header or data reaching past the end, a header whose fields do not
// fill it exactly, an unterminated or empty name, non-zero padding, a duplicate.
bool ParseResourceImage(const uint8_t* image, size_t size, std::vector<ResourceEntry>& entries);

// The resource of that type and name in the module (null: the program), or null with
// the last error set.
const ResourceEntry* FindResourceEntry(HMODULE module, LPCSTR name, LPCSTR type);

}  // namespace win32layer
