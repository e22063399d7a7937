// The converter on its own: the pieces it hands on stay small whatever the rate ratio,
// and samples narrowed to fewer bits are rounded to the nearest step.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "pcm_converter.h"

namespace {

using riplhost::PcmConverter;
using riplhost::PcmFormat;
using riplhost::RoundSample;
using riplhost::WavInfo;
using riplhost::WavSampleType;

WavInfo Source(WavSampleType type, uint32_t bits, uint32_t channels, uint32_t rate)
{
    WavInfo info;
    info.sampleType = type;
    info.bitsPerSample = bits;
    info.channels = channels;
    info.sampleRate = rate;
    info.isFloat = type == WavSampleType::F32 || type == WavSampleType::F64;
    info.blockAlign = channels * (bits / 8);
    return info;
}

PcmFormat Integer(unsigned long bits, unsigned long channels, unsigned long rate)
{
    return {SampleFormatInteger, channels, rate, bits};
}

struct PieceCase {
    const char* label;
    uint32_t inputRate;
    PcmFormat output;
    size_t inputFrames;
};

void PrintTo(const PieceCase& c, std::ostream* os)
{
    *os << c.label;
}

class ConverterPieces : public ::testing::TestWithParam<PieceCase> { };

TEST_P(ConverterPieces, NeverHandOnMoreThanOnePieceAtOnce)
{
    const auto& c = GetParam();
    PcmConverter converter;
    std::string error;
    ASSERT_TRUE(converter.setup(Source(WavSampleType::S16, 16, 2, c.inputRate), c.output, error))
        << error;
    std::vector<int16_t> input(c.inputFrames * 2);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = int16_t((i * 7919) % 20000 - 10000);

    const size_t largest = size_t(PcmConverter::PieceFrames) * converter.outputFrameBytes();
    size_t biggestPiece = 0, total = 0;
    const PcmConverter::PieceSink sink = [&](const uint8_t*, size_t bytes) {
        biggestPiece = std::max(biggestPiece, bytes);
        total += bytes;
        return true;
    };
    ASSERT_TRUE(converter.convert(reinterpret_cast<const uint8_t*>(input.data()), c.inputFrames,
                                  sink, error))
        << error;
    ASSERT_TRUE(converter.flush(sink, error)) << error;

    EXPECT_LE(biggestPiece, largest);
    EXPECT_EQ(total % converter.outputFrameBytes(), 0u);
    const double expected = double(c.inputFrames) * double(c.output.sampleRate) / c.inputRate;
    EXPECT_NEAR(double(total / converter.outputFrameBytes()), expected, expected * 0.01 + 64);
}

const PieceCase PieceCases[] = {
    {"one_hertz_to_44100", 1, Integer(16, 2, 44100), 64},
    {"one_hertz_to_float_96000", 1, {SampleFormatFloat, 2, 96000, 32}, 32},
    {"one_hertz_to_24_bit_48000", 1, Integer(24, 2, 48000), 32},
    {"8000_to_768000", 8000, Integer(16, 2, 768000), 4096},
    {"768000_to_8000", 768000, Integer(16, 2, 8000), 40960},
    {"same_rate", 44100, Integer(16, 2, 44100), 40000},
};

INSTANTIATE_TEST_SUITE_P(RateRatios, ConverterPieces, ::testing::ValuesIn(PieceCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SampleRounding, NearestStepHalvesAwayFromZeroHeldAtFullScale)
{
    struct Case {
        int32_t sample;
        int bits;
        int32_t expected;
    } cases[] = {
        // 24-bit values in the top of 32 bits, to 16 bits.
        {0x00008000, 16, 1},            // 0x000080: half a step up
        {int32_t(0xFFFF8000), 16, -1},  // 0xFFFF80: half a step down
        {0x00007F00, 16, 0},
        {int32_t(0xFFFF8100), 16, 0},
        {0x00018000, 16, 2},
        {0x7FFFFF00, 16, 32767},  // full scale must not wrap
        {int32_t(0x80000000), 16, -32768},
        {0x12340000, 16, 0x1234},  // 16-bit samples in 24 bits come out as they were
        {int32_t(0xEDCC0000), 16, -0x1234},
        // 32-bit integers.
        {0x7FFFFFFF, 16, 32767},
        {0x00007FFF, 16, 0},
        {0x7FFFFFFF, 24, 0x7FFFFF},
        {0x00000080, 24, 1},
        {0x00800000, 8, 1},
        {0x7FFFFFFF, 8, 127},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundSample(c.sample, c.bits), c.expected)
            << std::hex << c.sample << " to " << std::dec << c.bits;

    struct FloatCase {
        double sample;
        int bits;
        int32_t expected;
    } floatCases[] = {
        {0.5 / 32768, 16, 1},   {-0.5 / 32768, 16, -1}, {0.49 / 32768, 16, 0},
        {-0.49 / 32768, 16, 0}, {1.0, 16, 32767},       {-1.0, 16, -32768},
        {1.5, 16, 32767},       {-7.0, 16, -32768},     {1000.0 / 32768, 16, 1000},
        {1.0, 24, 0x7FFFFF},    {NAN, 16, 0},
    };
    for (const auto& c : floatCases)
        EXPECT_EQ(RoundSample(c.sample, c.bits), c.expected) << c.sample << " to " << c.bits;
}

// The whole converter on the values of a 24-bit file, to 16 and 24 bits.
TEST(SampleRounding, ConverterRoundsTwentyFourBitSamples)
{
    const std::vector<int32_t> input = {0x00008000, int32_t(0xFFFF8000),
                                        0x7FFFFF00, int32_t(0x80000000),
                                        0x12340000, int32_t(0xEDCC0000)};
    struct Case {
        unsigned long bits;
        std::vector<int32_t> expected;
    } cases[] = {
        {16, {1, -1, 32767, -32768, 0x1234, -0x1234}},
        {24, {0x80, -0x80, 0x7FFFFF, -0x800000, 0x123400, -0x123400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        PcmConverter converter;
        std::string error;
        ASSERT_TRUE(converter.setup(Source(WavSampleType::S32, 24, 2, 44100),
                                    Integer(c.bits, 2, 44100), error))
            << error;
        std::vector<uint8_t> out;
        const PcmConverter::PieceSink sink = [&](const uint8_t* pcm, size_t bytes) {
            out.insert(out.end(), pcm, pcm + bytes);
            return true;
        };
        ASSERT_TRUE(converter.convert(reinterpret_cast<const uint8_t*>(input.data()),
                                      input.size() / 2, sink, error));
        ASSERT_TRUE(converter.flush(sink, error));
        const size_t sampleBytes = c.bits / 8;
        ASSERT_EQ(out.size(), input.size() * sampleBytes);
        for (size_t i = 0; i < input.size(); ++i) {
            int32_t value = 0;
            std::memcpy(&value, &out[i * sampleBytes], sampleBytes);
            const int unused = int(32 - 8 * sampleBytes);
            value = int32_t(uint32_t(value) << unused) >> unused;  // sign-extend
            EXPECT_EQ(value, c.expected[i]) << i;
        }
    }
}

}  // namespace
