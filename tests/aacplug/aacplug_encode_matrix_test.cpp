// Every output choice at 32000, 44100 and 48000 Hz from a mono and a stereo source,
// judged by ffprobe, mediainfo and ffmpeg's decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace aactest;

struct Expectation {
    const char* profile;    // as ffprobe names it
    uint32_t channels;      // of the stream
    uint32_t frameSamples;  // per access unit
    uint32_t delay;         // the encoder's delay, samples per channel
};

// The settings each source is encoded with, and what the stream must then be.
// Mono sources use Auto, which resolves to Mono; stereo sources get plain stereo, except
// the HE-AAC choices 1, 5 and 9, whose 32 kbit/s Auto resolves to parametric stereo.
AacFormat FormatFor(int mode, uint32_t sourceChannels)
{
    AacFormat format;
    FillDefaultAacFormat(EncoderMode(mode), &format);
    const bool lc = IsAacLcMode(EncoderMode(mode));
    if (sourceChannels == 1) {
        format.channelMode = Auto;
        format.bitrate = lc ? 96 : 32;
    } else if (!lc && (mode == 1 || mode == 5 || mode == 9)) {
        format.channelMode = Auto;
        format.bitrate = 32;
    }
    return format;
}

Expectation ExpectFor(int mode, uint32_t sourceChannels)
{
    if (IsAacLcMode(EncoderMode(mode)))
        return {"LC", sourceChannels, 1024, 2048};
    if (sourceChannels == 1)
        return {"HE-AAC", 1, 2048, 5058};
    if (mode == 1 || mode == 5 || mode == 9)
        return {"HE-AACv2", 2, 2048, 7106};
    return {"HE-AAC", 2, 2048, 5058};
}

class AacPlugEncodeMatrix : public ::testing::TestWithParam<std::tuple<int, uint32_t>> { };

TEST_P(AacPlugEncodeMatrix, ProfileRateChannelsLengthAndSignal)
{
    const auto [mode, rate] = GetParam();
    testcommon::TempFolder dir;
    RIPLDRIVER* driver = nullptr;
    ASSERT_TRUE(AACPLUG_Initialize(EncoderMode(mode), &driver));
    const std::string extension(driver->extension, driver->extension + 4);

    for (uint32_t sourceChannels : {1u, 2u}) {
        SCOPED_TRACE("source channels " + std::to_string(sourceChannels));
        const Expectation expect = ExpectFor(mode, sourceChannels);
        EncodeJob job;
        job.mode = EncoderMode(mode);
        job.format = FormatFor(mode, sourceChannels);
        job.sourceChannels = sourceChannels;
        job.sourceRate = rate;
        job.seconds = 1.0;
        const fs::path base = dir / ("track" + std::to_string(sourceChannels));
        const EncodeResult result = Encode(AacPlugin::Linked(), base, job);
        ASSERT_EQ(result.open, EncodeOk);
        ASSERT_EQ(result.compress, EncodeOk);
        ASSERT_EQ(result.deinit, EncodeOk);
        ASSERT_EQ(result.sampleRate, rate);
        ASSERT_EQ(result.channels, sourceChannels);

        const fs::path file = base.string() + extension;
        ASSERT_TRUE(fs::exists(file));
        EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

        // ffmpeg cannot tell mono HE-AAC from HE-AAC v2 before decoding (parametric stereo
        // may appear in any SBR frame), so it reports such a stream as two channels and, in
        // ADTS with its implicit signalling, as HE-AACv2. mediainfo reads the true layout.
        const bool heMono = std::string(expect.profile) == "HE-AAC" && expect.channels == 1;
        const testcommon::ProbeReport stream = testcommon::Probe(file);
        EXPECT_EQ(stream["codec_name"], "aac");
        if (heMono && extension == ".aac")
            EXPECT_TRUE(stream["profile"] == "HE-AAC" || stream["profile"] == "HE-AACv2");
        else
            EXPECT_EQ(stream["profile"], expect.profile);
        EXPECT_EQ(stream["sample_rate"], std::to_string(rate));
        EXPECT_EQ(stream["channels"], heMono ? "2" : std::to_string(expect.channels));

        const std::string features = std::string(expect.profile) == "LC"       ? "LC"
                                     : std::string(expect.profile) == "HE-AAC" ? "LC SBR"
                                                                               : "LC SBR PS";
        const testcommon::CommandResult info = testcommon::RunCommand(
            "mediainfo "
            "--Inform='Audio;%Format%|%Format_AdditionalFeatures%|%Channel(s)%|%SamplingRate%' " +
            testcommon::Quote(file));
        EXPECT_EQ(info.output, "AAC|" + features + "|" + std::to_string(expect.channels) + "|" +
                                   std::to_string(rate) + "\n");

        if (extension != ".aac") {
            const Mp4Facts facts = ReadMp4Facts(file);
            const int level = std::string(expect.profile) == "LC"       ? 0x29
                              : std::string(expect.profile) == "HE-AAC" ? 0x2C
                                                                        : 0x30;
            EXPECT_EQ(facts.audioProfileLevel, level);
            EXPECT_EQ(facts.movieTimeScale, 90000u);
            EXPECT_EQ(facts.mediaTimeScale, rate);
            EXPECT_EQ(facts.entryChannels, result.channels);
            ASSERT_EQ(facts.timeToSample.size(), 1u);
            EXPECT_EQ(facts.timeToSample[0].second, expect.frameSamples);
        }

        bool decodedOk = false;
        const uint32_t channels = static_cast<uint32_t>(result.channels);
        const std::vector<float> decoded = Decode(file, channels, &decodedOk);
        EXPECT_TRUE(decodedOk);
        const long inputFrames = static_cast<long>(result.input.size() / channels);
        const long decodedFrames = static_cast<long>(decoded.size() / channels);
        EXPECT_LE(std::labs(decodedFrames - (inputFrames + long(expect.delay))),
                  long(expect.frameSamples))
            << "decoded " << decodedFrames << " of " << inputFrames;

        std::size_t lag = 0;
        const double correlation = BestCorrelation(result.input, decoded, channels,
                                                   expect.delay + 2 * expect.frameSamples, &lag);
        EXPECT_GT(correlation, 0.9) << "best lag " << lag;
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, uint32_t>>& info)
{
    return "Mode" + std::to_string(std::get<0>(info.param)) + "At" +
           std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryChoice, AacPlugEncodeMatrix,
                         ::testing::Combine(::testing::Range(0, 10),
                                            ::testing::Values(32000u, 44100u, 48000u)),
                         CaseName);

}  // namespace
