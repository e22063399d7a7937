// The host converts any WAV to the format the plug-in negotiated: checked on the PCM
// that the fixture received.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "common/ffmpeg_judge.h"
#include "host_test_support.h"

namespace {

using namespace hosttest;

struct ConversionCase {
    const char* label;
    WavShape input;
    const char* library;
    std::vector<std::string> extraArgs;
    unsigned expectChannels;
    unsigned expectRate;
    bool expectFloat;
    double expectAmplitude;  // 0: only bounded (downmixes)
};

// Lets GoogleTest print a failing case by its label instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const ConversionCase& c)
{
    return os << c.label;
}

// Channel 0 of the received PCM as doubles.
std::vector<double> FirstChannel(const std::vector<uint8_t>& pcm, unsigned channels, bool isFloat)
{
    std::vector<double> samples;
    // Only two sample layouts are read here, 32-bit float or 16-bit integer, which matches the two
    // answers the negotiation check accepts.
    const size_t sampleBytes = isFloat ? 4 : 2;
    const size_t frameBytes = sampleBytes * channels;
    // The condition admits only whole frames, so a trailing partial frame is dropped. The
    // channel-1 read further down depends on this.
    for (size_t at = 0; at + frameBytes <= pcm.size(); at += frameBytes) {
        if (isFloat) {
            float f;
            // memcpy reads the bytes in host byte order without an unaligned or type-punned
            // access.
            std::memcpy(&f, &pcm[at], 4);
            samples.push_back(f);
        } else {
            int16_t s;
            std::memcpy(&s, &pcm[at], 2);
            // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0, so full
            // scale never exceeds 1.0.
            samples.push_back(s / 32768.0);
        }
    }
    return samples;
}

// An empty fixture is needed only so TEST_P can take each ConversionCase as its parameter.
class Conversion : public ::testing::TestWithParam<ConversionCase> { };

TEST_P(Conversion, PluginReceivesTheNegotiatedFormat)
{
    const auto& c = GetParam();
    testcommon::TempFolder dir;
    WriteWav(dir / "in.wav", c.input);
    const auto log = dir / "calls.log";
    // The output base "out" has no extension; the plug-in under test adds it, and the fixture
    // plug-ins write the PCM they received to out.pcm.
    std::vector<std::string> args = {"encode", (dir / "in.wav").string(), "--plugin", c.library,
                                     "-o",     (dir / "out").string()};
    // Extra options go after -o, so each case's options, such as --rate or --channel-mode, are
    // parsed in the same position.
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    // RIPL_FIXTURE_LOG makes the fixture plug-in log each call it receives to this file. The test
    // reads the negotiation from that log.
    const auto result = RunHost(args, {.env = {{"RIPL_FIXTURE_LOG", log.string()}}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // at(0) throws if the plug-in was never opened, which fails the test instead of reading an
    // empty line.
    const auto open = LinesStartingWith(ReadLines(log), "InitCompress3").at(0);
    // The proposal is the input as the host found it, for example "6,96000" for the six-channel 96
    // kHz case.
    EXPECT_EQ(Field(open, "proposal"),
              std::to_string(c.input.channels) + "," + std::to_string(c.input.rate));
    // The answer is float flag, channels, rate and bit depth. For
    // s32_6ch_96000_to_float_stereo_48000 that is "1,2,48000,32".
    EXPECT_EQ(Field(open, "answer"),
              std::string(c.expectFloat ? "1," : "0,") + std::to_string(c.expectChannels) + "," +
                  std::to_string(c.expectRate) + (c.expectFloat ? ",32" : ",16"));

    const auto pcm = ReadBytes(dir / "out.pcm");
    const size_t frameBytes = c.expectChannels * (c.expectFloat ? 4 : 2);
    // Any remainder would mean a frame was cut mid-sample or the negotiated frame size was not
    // used.
    ASSERT_EQ(pcm.size() % frameBytes, 0u);
    // A rate change scales the length. For example, 22050 frames at 22050 Hz upsampled to 44100 Hz
    // should give 44100 frames.
    const double expectedFrames = double(c.input.frames) * c.expectRate / c.input.rate;
    // The tolerance is 0.2% plus 32 frames for resampler latency and rounding. For 44100 expected
    // frames the window is ±120.2.
    EXPECT_NEAR(double(pcm.size() / frameBytes), expectedFrames, expectedFrames * 0.002 + 32);

    // The sine keeps its level and its pitch, away from the edges.
    const auto samples = FirstChannel(pcm, c.expectChannels, c.expectFloat);
    // The first and last tenth are skipped. For 44100 samples this reads indices 4410 to 39689,
    // avoiding resampler start-up and drain.
    const size_t from = samples.size() / 10, to = samples.size() - samples.size() / 10;
    double peak = 0;
    size_t crossings = 0;
    for (size_t i = from; i < to; ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
        // A sign change counts as a crossing, with zero counted as non-negative. The i > from
        // guard keeps i-1 inside the window.
        if (i > from && (samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    }
    // Where a level is given, the peak must be within 0.03 of it. Otherwise the signal only has to
    // be present and not above full scale.
    if (c.expectAmplitude > 0)
        EXPECT_NEAR(peak, c.expectAmplitude, 0.03);
    else
        EXPECT_TRUE(peak > 0.1 && peak <= 1.0) << peak;
    const double seconds = double(to - from) / c.expectRate;
    // A sine crosses zero twice per cycle, with 2% tolerance. In the u8 case, 440 Hz over a 0.8 s
    // window (6400 samples at 8000 Hz) expects 704 ± 14.08 crossings.
    EXPECT_NEAR(double(crossings), 2 * c.input.frequency * seconds,
                2 * c.input.frequency * seconds * 0.02);

    // Every channel of the output carries signal.
    if (c.expectChannels == 2) {
        // Dropping half a frame's bytes puts channel 1 at the start of each frame. The final frame
        // becomes partial and is dropped, so this vector is one sample shorter, hence the min
        // below.
        const auto second =
            FirstChannel(std::vector<uint8_t>(pcm.begin() + ptrdiff_t(frameBytes / 2), pcm.end()),
                         c.expectChannels, c.expectFloat);
        double secondPeak = 0;
        for (size_t i = from; i < std::min(to, second.size()); ++i)
            secondPeak = std::max(secondPeak, std::fabs(second[i]));
        // Channel 1 must reach the same peak as channel 0 within 0.03, so neither channel of a
        // stereo output is silent or attenuated.
        EXPECT_NEAR(secondPeak, peak, 0.03);
    }
}

// Fields follow ConversionCase order. The rows cover 8- to 64-bit samples, 1 to 16 channels,
// extensible headers with and without matching masks, a LIST chunk, and rate changes asked for
// with --rate. Every AAC row expects float and every lossless row expects 16-bit.
const ConversionCase Cases[] = {
    {"s16_stereo_44100_to_float",
     {.bits = 16, .channels = 2, .rate = 44100, .frames = 44100},
     FIXTURE_AAC_PATH,
     {},
     2,
     44100,
     true,
     0.5},
    {"s24_mono_22050_to_float_stereo_44100",
     {.bits = 24, .channels = 1, .rate = 22050, .frames = 22050},
     FIXTURE_AAC_PATH,
     {},
     2,
     44100,
     true,
     0.5},
    {"s32_6ch_96000_to_float_stereo_48000",
     {.bits = 32, .channels = 6, .rate = 96000, .frames = 48000},
     FIXTURE_AAC_PATH,
     {},
     2,
     48000,
     true,
     0},
    {"s24_extensible_stereo_48000_to_float",
     {.bits = 24, .channels = 2, .rate = 48000, .frames = 24000, .extensible = true},
     FIXTURE_AAC_PATH,
     {},
     2,
     48000,
     true,
     0.5},
    {"s16_stereo_to_float_mono",
     {.bits = 16, .channels = 2, .rate = 44100, .frames = 22050},
     FIXTURE_AAC_PATH,
     {"--mode", "1", "--bitrate", "64", "--channel-mode", "mono"},
     1,
     44100,
     true,
     0.5},
    {"f32_extensible_stereo_96000_to_s16",
     {.formatTag = 3,
      .bits = 32,
      .channels = 2,
      .rate = 96000,
      .frames = 48000,
      .extensible = true},
     FIXTURE_LOSSLESS_PATH,
     {},
     2,
     96000,
     false,
     0.5},
    {"f32_mono_22050_to_s16_stereo",
     {.formatTag = 3, .bits = 32, .channels = 1, .rate = 22050, .frames = 22050},
     FIXTURE_LOSSLESS_PATH,
     {},
     2,
     22050,
     false,
     0.5},
    {"f64_mono_44100_to_s16_stereo",
     {.formatTag = 3, .bits = 64, .channels = 1, .rate = 44100, .frames = 20000},
     FIXTURE_LOSSLESS_PATH,
     {},
     2,
     44100,
     false,
     0.5},
    {"s16_6ch_48000_to_s16_stereo",
     {.bits = 16, .channels = 6, .rate = 48000, .frames = 24000},
     FIXTURE_LOSSLESS_PATH,
     {},
     2,
     48000,
     false,
     0},
    {"s16_stereo_22050_resampled_by_record_to_44100",
     {.bits = 16, .channels = 2, .rate = 22050, .frames = 22050},
     FIXTURE_LOSSLESS_PATH,
     {"--rate", "44100"},
     2,
     44100,
     false,
     0.5},
    {"s16_extensible_5_1_mask_to_float_stereo",
     {.bits = 16,
      .channels = 6,
      .rate = 44100,
      .frames = 22050,
      .extensible = true,
      .channelMask = 0x3F},
     FIXTURE_AAC_PATH,
     {},
     2,
     44100,
     true,
     0},
    {"f32_extensible_mismatched_mask_to_s16",
     {.formatTag = 3,
      .bits = 32,
      .channels = 3,
      .rate = 44100,
      .frames = 22050,
      .extensible = true,
      .channelMask = 0x3},
     FIXTURE_LOSSLESS_PATH,
     {},
     2,
     44100,
     false,
     0},
    // Counts beyond the usual layouts: a mask naming each speaker, or the usual layout of
    // sixteen channels.
    {"s16_nine_channels_with_a_mask_to_float_stereo",
     {.bits = 16,
      .channels = 9,
      .rate = 44100,
      .frames = 22050,
      .extensible = true,
      .channelMask = 0x1FF},
     FIXTURE_AAC_PATH,
     {},
     2,
     44100,
     true,
     0},
    {"s16_sixteen_channels_to_s16_stereo",
     {.bits = 16, .channels = 16, .rate = 48000, .frames = 24000},
     FIXTURE_LOSSLESS_PATH,
     {},
     2,
     48000,
     false,
     0},
    {"u8_mono_8000_to_s16_stereo",
     {.bits = 8, .channels = 1, .rate = 8000, .frames = 8000, .frequency = 440},
     FIXTURE_LOSSLESS_PATH,
     {},
     2,
     8000,
     false,
     0.5},
    {"s16_with_list_chunk_to_float",
     {.bits = 16, .channels = 2, .rate = 32000, .frames = 16000, .listChunk = true},
     FIXTURE_AAC_PATH,
     {},
     2,
     32000,
     true,
     0.5},
    {"s32_stereo_96000_to_s16_48000_by_record",
     {.bits = 32, .channels = 2, .rate = 96000, .frames = 48000},
     FIXTURE_LOSSLESS_PATH,
     {"--rate", "48000"},
     2,
     48000,
     false,
     0.5},
};

// Test names come from the labels, so each label must be unique and usable as a GoogleTest name.
INSTANTIATE_TEST_SUITE_P(Formats, Conversion, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

namespace {

TEST(Conversion, MatchingFormatPassesThroughBitExact)
{
    // 16-bit stereo at a rate the plug-in takes: the lossless plug-in must get the very samples.
    testcommon::TempFolder dir;
    // WriteWav writes 16-bit stereo at 44100 Hz, a format the lossless fixture takes as it is, so
    // no conversion should touch the samples.
    WriteWav(dir / "in.wav", {.bits = 16,
                              .channels = 2,
                              .rate = 44100,
                              .frames = 30011,
                              .amplitude = 0.9,
                              .frequency = 997});
    const auto result = RunHost({"encode", (dir / "in.wav").string(), "--plugin",
                                 FIXTURE_LOSSLESS_PATH, "-o", (dir / "out").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto wav = ReadBytes(dir / "in.wav");
    // Offset 44 is 12 bytes of RIFF header, 8 + 16 of fmt chunk and 8 of data chunk header,
    // leaving only the samples.
    const std::vector<uint8_t> samples(wav.begin() + 44, wav.end());
    // EXPECT_TRUE on == avoids printing two 120 KB vectors when the check fails.
    EXPECT_TRUE(ReadBytes(dir / "out.pcm") == samples);

    // The same for float stereo into the AAC plug-in.
    WriteWav(dir / "float.wav", {.formatTag = 3,
                                 .bits = 32,
                                 .channels = 2,
                                 .rate = 48000,
                                 .frames = 30011,
                                 .amplitude = 0.9,
                                 .frequency = 997});
    const auto floatResult = RunHost({"encode", (dir / "float.wav").string(), "--plugin",
                                      FIXTURE_AAC_PATH, "-o", (dir / "float").string()});
    ASSERT_EQ(floatResult.exitCode, 0) << floatResult.err;
    const auto floatWav = ReadBytes(dir / "float.wav");
    // With an 18-byte fmt body the sample data starts at 12 + 8 + 18 + 8 = 46.
    const std::vector<uint8_t> floatSamples(floatWav.begin() + 46,
                                            floatWav.end());  // fmt chunk of 18
    EXPECT_TRUE(ReadBytes(dir / "float.pcm") == floatSamples);
}

}  // namespace

namespace {

// Samples wider than the plug-in's 16 bits are rounded to the nearest step, not cut:
// cutting adds half a step of offset and turns -0.5 steps into -1.
TEST(Conversion, WiderSamplesAreRoundedToSixteenBits)
{
    // The samples are given as raw stored bytes, so the exact rounding boundaries can be written
    // without WriteWav's sine generator.
    struct Case {
        const char* label;
        uint16_t formatTag;
        uint16_t bits;
        std::vector<uint8_t> samples;  // as stored, stereo
        std::vector<int16_t> expected;
    };
    // The float's IEEE bit pattern is copied into a uint32 so Put32 stores it in the file's byte
    // order.
    auto floats = [](std::initializer_list<float> values) {
        std::vector<uint8_t> bytes;
        for (const float f : values) {
            uint32_t v;
            std::memcpy(&v, &f, 4);
            Put32(bytes, v);
        }
        return bytes;
    };
    auto ints32 = [](std::initializer_list<uint32_t> values) {
        std::vector<uint8_t> bytes;
        for (const uint32_t v : values)
            Put32(bytes, v);
        return bytes;
    };
    // One 16-bit step is 0x100 in 24-bit and 0x10000 in 32-bit. So 0x000080 and 0x00008000 are
    // half a step and round to 1, while 0x00007FFF is just under and gives 0. For f32, 2.5/32768
    // gives 3 (halves go away from zero) and 1.0 saturates to 32767.
    const Case cases[] = {
        {"s24",
         1,
         24,
         {0x80, 0x00, 0x00, 0x80, 0xFF, 0xFF,   // 0x000080, 0xFFFF80: half a step either way
          0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80,   // full scale both ways
          0x7F, 0x00, 0x00, 0x81, 0xFF, 0xFF,   // just under half a step
          0x00, 0x34, 0x12, 0x00, 0xCC, 0xED},  // 16-bit samples stored in 24 bits
         {1, -1, 32767, -32768, 0, 0, 0x1234, -0x1234}},
        {"s32",
         1,
         32,
         ints32({0x00008000, 0xFFFF8000, 0x7FFFFFFF, 0x80000000, 0x00007FFF, 0xFFFF8001}),
         {1, -1, 32767, -32768, 0, 0}},
        {"f32",
         3,
         32,
         floats({0.5f / 32768, -0.5f / 32768, 1.0f, -1.0f, 2.5f / 32768, 0.49f / 32768}),
         {1, -1, 32767, -32768, 3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testcommon::TempFolder dir;
        std::vector<uint8_t> chunks;
        // A 16-byte fmt body and the data chunk are built by hand. The RIFF size is 4 for "WAVE"
        // plus both chunks.
        PutChunk(chunks, "fmt ", 16, FmtBody(c.formatTag, 2, c.bits));
        PutChunk(chunks, "data", uint32_t(c.samples.size()), c.samples);
        WriteBytes(dir / "in.wav", Riff(uint32_t(4 + chunks.size()), chunks));
        const auto result = RunHost({"encode", (dir / "in.wav").string(), "--plugin",
                                     FIXTURE_LOSSLESS_PATH, "-o", (dir / "out").string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto pcm = ReadBytes(dir / "out.pcm");
        // The expected values are interleaved stereo samples, two bytes each; eight values make
        // four frames.
        ASSERT_EQ(pcm.size(), c.expected.size() * 2);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            int16_t value;
            std::memcpy(&value, &pcm[i * 2], 2);
            EXPECT_EQ(value, c.expected[i]) << "sample " << i;
        }
    }
}

}  // namespace

namespace {

// Very short inputs that the host resamples reach the file whole: ffprobe counts the
// input's length at the file's rate, give or take a sample. The resampler's own drain gave
// 16 frames at 8 kHz as none and 24 as 111 of 132.
TEST(Conversion, VeryShortResampledInputsKeepEverySample)
{
    // The cases include a 1 Hz input, which forces a very large upsampling ratio, and a 48000 to
    // 22050 downsample of only 61 frames.
    struct Case {
        uint32_t rate;
        uint32_t frames;
        const char* fileRate;  // lossplug's choice, picked on its panel
    } cases[] = {
        {8000, 16, "44100"}, {8000, 24, "44100"}, {11025, 5, "44100"},
        {1, 8, "44100"},     {1, 24, "44100"},    {48000, 61, "22050"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.rate) + " Hz");
        testcommon::TempFolder dir;
        // A 0.1 Hz tone keeps these few frames near the start of one slow cycle.
        WriteWav(dir / "in.wav", {.rate = c.rate, .frames = c.frames, .frequency = 0.1});
        const auto result = RunHost({"encode", (dir / "in.wav").string(), "--plugin", LOSSPLUG_PATH,
                                     "--rate", c.fileRate, "-o", (dir / "out").string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto probe = testcommon::Probe(dir / "out.m4a");
        ASSERT_EQ(probe.status, 0) << probe.text;
        // A sample rate mismatch would make the duration_ts check below measure a different unit,
        // so the rate is asserted first.
        ASSERT_EQ(probe["sample_rate"], c.fileRate);
        // Lengths scale by the rate ratio. For example, 16 frames at 8000 Hz become 88.2 at 44100
        // Hz, so 88 ± 1 ticks. 61 at 48000 Hz become 28.02 at 22050 Hz, so 28.
        const double due = double(c.frames) * std::stod(c.fileRate) / c.rate;
        EXPECT_NEAR(std::stod(probe["duration_ts"]), std::round(due), 1.0) << probe.text;
    }
}

}  // namespace
