// The converter on its own: the pieces it hands on stay small whatever the rate ratio,
// every input frame comes out at the output rate however short the input, and samples
// narrowed to fewer bits are rounded to the nearest step.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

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

struct LengthCase {
    uint32_t inputRate;
    uint32_t outputRate;
    size_t frames;
};

std::string LengthLabel(const LengthCase& c)
{
    return std::to_string(c.inputRate) + "_to_" + std::to_string(c.outputRate) + "_" +
           std::to_string(c.frames) + "_frames";
}

void PrintTo(const LengthCase& c, std::ostream* os)
{
    *os << LengthLabel(c);
}

// Stereo 16-bit input: a constant level on the left, a tone on the right.
std::vector<int16_t> LevelAndTone(size_t frames)
{
    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        samples[2 * i] = 12000;
        samples[2 * i + 1] = int16_t(9000 * std::sin(0.3 * double(i)));
    }
    return samples;
}

// swresample's own conversion of the whole input, ended with its drain; frames in tells
// how many output frames it gave before the drain.
std::vector<int16_t> PlainResample(const std::vector<int16_t>& input, uint32_t inputRate,
                                   uint32_t outputRate, size_t& framesBeforeDrain)
{
    SwrContext* swr = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    EXPECT_GE(swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, int(outputRate), &stereo,
                                  AV_SAMPLE_FMT_S16, int(inputRate), 0, nullptr),
              0);
    EXPECT_GE(swr_init(swr), 0);
    const size_t frames = input.size() / 2;
    std::vector<int16_t> output(size_t(double(frames) * outputRate / inputRate + 4096) * 2);
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(input.data())};
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(output.data())};
    const int given = swr_convert(swr, out, int(output.size() / 2), in, int(frames));
    framesBeforeDrain = size_t(std::max(given, 0));
    out[0] = reinterpret_cast<uint8_t*>(output.data() + 2 * framesBeforeDrain);
    const int drained =
        swr_convert(swr, out, int(output.size() / 2 - framesBeforeDrain), nullptr, 0);
    output.resize(2 * (framesBeforeDrain + size_t(std::max(drained, 0))));
    swr_free(&swr);
    return output;
}

class ConverterLength : public ::testing::TestWithParam<LengthCase> { };

// The output holds the input's length at the output rate, give or take a frame, and the
// input's audio: swresample's own drain loses an input shorter than its filter in part or
// whole. An input the resampler gave output for before its end comes out exactly as
// swresample converts it.
TEST_P(ConverterLength, EveryInputFrameComesOutAtTheOutputRate)
{
    const auto& c = GetParam();
    PcmConverter converter;
    std::string error;
    ASSERT_TRUE(converter.setup(Source(WavSampleType::S16, 16, 2, c.inputRate),
                                Integer(16, 2, c.outputRate), error))
        << error;
    const std::vector<int16_t> input = LevelAndTone(c.frames);
    std::vector<int16_t> output;
    const PcmConverter::PieceSink sink = [&](const uint8_t* pcm, size_t bytes) {
        const auto* samples = reinterpret_cast<const int16_t*>(pcm);
        output.insert(output.end(), samples, samples + bytes / 2);
        return true;
    };
    ASSERT_TRUE(
        converter.convert(reinterpret_cast<const uint8_t*>(input.data()), c.frames, sink, error))
        << error;
    ASSERT_TRUE(converter.flush(sink, error)) << error;

    const int64_t due = std::llround(double(c.frames) * c.outputRate / c.inputRate);
    const int64_t given = int64_t(output.size() / 2);
    EXPECT_NEAR(double(given), double(due), 1.0);
    EXPECT_EQ(uint64_t(given), converter.framesDelivered());
    if (due == 0)
        return;
    // The level is there, not silence in its place.
    int peak = 0;
    for (size_t i = 0; i < output.size(); i += 2)
        peak = std::max(peak, int(output[i]));
    EXPECT_GT(peak, 6000);

    size_t beforeDrain = 0;
    const std::vector<int16_t> plain = PlainResample(input, c.inputRate, c.outputRate, beforeDrain);
    if (beforeDrain > 0) {
        EXPECT_TRUE(output == plain) << "differs from swresample's own conversion";
    }
}

const LengthCase LengthCases[] = {
    // Lengths a user reported lost, in part or whole.
    {8000, 44100, 16},
    {8000, 44100, 24},
    {11025, 44100, 5},
    {1, 44100, 8},
    {1, 44100, 24},
    // Around the filter's length going up in rate: swresample's drain is short up to 30
    // input frames, and its output starts before the end from 33.
    {8000, 44100, 0},
    {8000, 44100, 1},
    {8000, 44100, 21},
    {8000, 44100, 22},
    {8000, 44100, 30},
    {8000, 44100, 31},
    {8000, 44100, 32},
    {8000, 44100, 33},
    {8000, 44100, 34},
    {8000, 44100, 200},
    {44100, 48000, 1},
    {44100, 48000, 26},
    {44100, 48000, 27},
    {44100, 48000, 33},
    {1, 44100, 30},
    {1, 44100, 33},
    // Going down, the filter spans more input frames, in proportion to the ratio.
    {48000, 22050, 1},
    {48000, 22050, 61},
    {48000, 22050, 62},
    {48000, 22050, 72},
    {48000, 22050, 73},
    {48000, 22050, 500},
    {768000, 8000, 1},
    {768000, 8000, 2848},
    {768000, 8000, 3168},
    {768000, 8000, 3169},
    {768000, 8000, 3170},
};

INSTANTIATE_TEST_SUITE_P(Lengths, ConverterLength, ::testing::ValuesIn(LengthCases),
                         [](const auto& info) { return LengthLabel(info.param); });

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
