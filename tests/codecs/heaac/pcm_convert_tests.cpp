/*
 * Tests the float-to-16-bit conversion and the stereo-to-mono downmix against expected values. The
 * cases pin the scale (1.0 maps to 32767, -1.0 to -32768), rounding of halves away from zero,
 * clipping of out-of-range and infinite input, and NaN mapping to zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "heaac/pcm_convert.h"

namespace {

struct ConversionCase {
    float input;
    int16_t expected;
};

TEST(FloatToPcm16, MapsFullScaleRoundsAndClips)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Inputs are written as fractions of 32768 so that each names a step count: 0.4 and 0.6 steps
    // fall either side of the rounding point, and 32766.6 steps rounds up to the largest value.
    const ConversionCase cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {1.0f, 32767},  // +full scale is one step beyond the largest integer
        {-1.0f, -32768},
        {0.5f, 16384},
        {-0.5f, -16384},
        {1.5f / 32768, 2},  // halves round away from zero
        {-1.5f / 32768, -2},
        {0.4f / 32768, 0},
        {0.6f / 32768, 1},
        {32766.6f / 32768, 32767},
        {1.0001f, 32767},
        {2.0f, 32767},
        {-1.0001f, -32768},
        {-7.5f, -32768},
        {1e30f, 32767},
        {-1e30f, -32768},
        {inf, 32767},
        {-inf, -32768},
        {nan, 0},
        {-nan, 0},
    };
    for (const ConversionCase& c : cases)
        EXPECT_EQ(heaac::FloatToPcm16(c.input), c.expected) << "input " << c.input;
}

TEST(FloatToPcm16, DownmixIsTheMeanOfBothChannels)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(heaac::StereoPairToMonoPcm16(1.0f, -1.0f), 0);
    // (0.5 + 0.25) / 2 = 0.375, and 0.375 × 32768 = 12288.
    EXPECT_EQ(heaac::StereoPairToMonoPcm16(0.5f, 0.25f), 12288);
    EXPECT_EQ(heaac::StereoPairToMonoPcm16(1.0f, 1.0f), 32767);
    EXPECT_EQ(heaac::StereoPairToMonoPcm16(-1.0f, -1.0f), -32768);
    // Both channels beyond full scale still clip rather than wrap.
    EXPECT_EQ(heaac::StereoPairToMonoPcm16(3.0f, 3.0f), 32767);
    // A NaN in either channel makes the mean NaN, which converts to 0.
    EXPECT_EQ(heaac::StereoPairToMonoPcm16(nan, 0.5f), 0);
}

}  // namespace
