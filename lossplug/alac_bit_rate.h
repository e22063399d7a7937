// The measured average bit rate that the finished file's ALAC decoder configuration carries.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// Offset of the big-endian average-bit-rate word in the 36-byte ALAC decoder configuration.
constexpr std::size_t AlacCookieAverageBitRateOffset = 28;

// Encoded bits per second of PCM time: output bytes over the seconds the input bytes last,
// times 8, truncated toward zero; only the low 32 bits are kept. 0 when no PCM was encoded.
inline uint32_t AlacAverageBitRate(uint64_t inputBytes, uint64_t outputBytes,
                                   uint32_t bytesPerSecond)
{
    const double seconds = static_cast<double>(inputBytes) / static_cast<double>(bytesPerSecond);
    const double rate = static_cast<double>(outputBytes) / seconds * 8.0;
    // No input gives 0/0; a rate beyond 64 bits has no value the field could hold either.
    if (!(rate >= 0.0 && rate < 9223372036854775808.0))
        return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(rate));
}

inline void StoreBigEndian32(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}
