// Sample conversion from the host's float PCM to the 16-bit integers fdk-aac takes.
#pragma once

#include <cmath>
#include <cstdint>

namespace heaac {

// Full scale +-1.0 maps to +-32768; values beyond it are clipped and NaN becomes silence,
// so no input can reach the encoder as an out-of-range integer.
inline int16_t FloatToPcm16(float sample)
{
    if (std::isnan(sample))
        return 0;
    const float scaled = sample * 32768.0f;
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    // Halves away from zero, as lround, without a library call per sample: the sum is
    // exact in double precision and the cast truncates toward zero.
    const double exact = scaled;
    return static_cast<int16_t>(exact >= 0.0 ? exact + 0.5 : exact - 0.5);
}

// Mono from a stereo pair: the mean of both channels, taken before the conversion.
inline int16_t StereoPairToMonoPcm16(float left, float right)
{
    return FloatToPcm16((left + right) * 0.5f);
}

}  // namespace heaac
