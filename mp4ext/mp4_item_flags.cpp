#include <cstring>

#include "mp4_items.h"

// The flag rule for a new item's 'data' box: 1 for every '©' text and 'aART',
// 21 for the one-byte integers, 0 for everything else.
uint32_t MP4ItemDataFlags(const char* code)
{
    if (static_cast<unsigned char>(code[0]) == 0xA9 || std::memcmp(code, "aART", 4) == 0)
        return 1;
    static const char* const integers[] = {"cpil", "tmpo", "rtng", "popm"};
    for (const char* integer : integers) {
        if (std::memcmp(code, integer, 4) == 0)
            return 21;
    }
    return 0;
}
