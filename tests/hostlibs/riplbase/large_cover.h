// A byte string as large as a host passes as a cover (16 MiB), with a pattern that shows a
// wrong byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> LargeCover()
{
    std::vector<uint8_t> cover(16 << 20);
    for (std::size_t i = 0; i < cover.size(); ++i)
        cover[i] = static_cast<uint8_t>(i * 7 + (i >> 13));
    return cover;
}
