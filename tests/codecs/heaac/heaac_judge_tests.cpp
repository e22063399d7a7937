// The encoded streams judged by FFmpeg: what ffprobe reports and what ffmpeg decodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "common/command.h"
#include "common/ffmpeg_judge.h"
#include "common/temp_folder.h"
#include "heaac/heaac_encoder.h"
#include "heaac_test_support.h"

namespace {

using heaac_test::BestCorrelation;
using heaac_test::EncodeAll;
using heaac_test::Sine;

// One stream to encode and judge: the coding mode, the sample rate, the channels fed to the
// encoder and the channels it codes.
struct StreamCase {
    uint32_t mode, rate, inChannels, outChannels;
};

// Builds the grid of three modes by three rates. LC and HE each get 1 to 1, 2 to 2 and 2 to 1,
// while HE-AAC v2 gets only 2 to 2, since parametric stereo needs two coded channels; that makes 9
// + 9 + 3 = 21 cases.
std::vector<StreamCase> AllCases()
{
    std::vector<StreamCase> cases;
    for (uint32_t mode : {HeAacCodingLc, HeAacCodingHe, HeAacCodingHeV2})
        for (uint32_t rate : {32000u, 44100u, 48000u}) {
            if (mode != HeAacCodingHeV2)
                cases.push_back({mode, rate, 1, 1});
            cases.push_back({mode, rate, 2, 2});
            if (mode != HeAacCodingHeV2)
                cases.push_back({mode, rate, 2, 1});
        }
    return cases;
}

// What ffprobe reports. An ADTS stream can only signal SBR implicitly, and FFmpeg's
// decoder reads an implicitly signalled one-channel SBR stream as possibly carrying
// parametric stereo: it reports HE-AACv2 and decodes two identical channels. mediainfo
// (below) confirms that such a stream has one channel and no PS.
struct ProbeExpectation {
    // Compared with ffprobe's profile field.
    std::string profile;
    // The channel count ffprobe reports, which is also the count ffmpeg interleaves its decoded
    // samples by.
    uint32_t channels;
};

// LC reports its coded channel count, and HE stereo reports HE-AAC with two channels. Every other
// case, that is HE mono and all HE-AAC v2, falls through to HE-AACv2 with two channels: HE with
// one coded channel gives {"HE-AACv2", 2}.
ProbeExpectation ExpectedProbe(uint32_t mode, uint32_t channels)
{
    if (mode == HeAacCodingLc)
        return {"LC", channels};
    if (mode == HeAacCodingHe && channels == 2)
        return {"HE-AAC", 2};
    return {"HE-AACv2", 2};
}

// The first field the mediainfo call below must print for each mode.
std::string ExpectedFeatures(uint32_t mode)
{
    return mode == HeAacCodingLc ? "LC" : mode == HeAacCodingHe ? "LC SBR" : "LC SBR PS";
}

// Reads ffmpeg's f32le output into floats, and a trailing partial float is dropped; memcpy avoids
// reading floats through a char pointer that may be misaligned.
std::vector<float> Floats(const std::string& bytes)
{
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Forms a readable parameter name, such as "He_44100_2to1" from {HeAacCodingHe, 44100, 2, 1}. It
// holds only letters, digits and underscores, as gtest test names require.
std::string CaseName(const StreamCase& c)
{
    const char* mode = c.mode == HeAacCodingLc ? "Lc" : c.mode == HeAacCodingHe ? "He" : "HeV2";
    return std::string(mode) + "_" + std::to_string(c.rate) + "_" + std::to_string(c.inChannels) +
           "to" + std::to_string(c.outChannels);
}

// gtest finds this overload in the parameter's namespace and prints the case name in failure
// messages instead of raw bytes.
void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << CaseName(c);
}

class HeAacEncoderJudged : public testing::TestWithParam<StreamCase> { };

// One case per test, so that the suite's external tools run in parallel.
TEST_P(HeAacEncoderJudged, AdtsStreamProbesAndDecodesWithFfmpeg)
{
    // Owns the folder the .aac file is written into; it is declared outside the block so that it
    // outlives everything that uses the file.
    testcommon::TempFolder dir;
    {
        const StreamCase c = GetParam();
        // Used as the trace label and the file name: rate 48000 with 2 channels in and 1 coded
        // gives "m<mode>_48000_21".
        const std::string name = "m" + std::to_string(c.mode) + "_" + std::to_string(c.rate) + "_" +
                                 std::to_string(c.inChannels) + std::to_string(c.outChannels);
        SCOPED_TRACE(name);
        const HeAacInputFormat input{c.rate, c.inChannels, 0};
        // LC gets 96 kbit/s per coded channel, so 192000 for stereo; HE and HE-AAC v2 use a fixed
        // rate whatever the channel count.
        const uint32_t bitRate = c.mode == HeAacCodingLc   ? 96000 * c.outChannels
                                 : c.mode == HeAacCodingHe ? 48000
                                                           : 32000;
        const HeAacEncoderConfig config{bitRate, c.outChannels, c.mode, 1, c.rate};
        HeAacEncoderHandle encoder = nullptr;
        ASSERT_EQ(HeAacEncoderOpen(&input, &config, HeAacFramingAdts, &encoder), 0u);
        uint32_t frame = 0, delay = 0;
        // The frame size and delay bound the decoded length and align the correlation below; their
        // return codes are not checked.
        HeAacEncoderGetFrameSize(encoder, &frame);
        HeAacEncoderGetDelay(encoder, &delay);

        // Half a second plus 123 samples, e.g. 22173 at 44100, so at each rate here the input ends
        // partway through a 1024- or 2048-sample frame.
        const uint32_t length = c.rate / 2 + 123;
        const double frequency = 1000.0;
        const auto samples = Sine(c.rate, c.inChannels, length, frequency, 0.5f);
        const auto result = EncodeAll(encoder, samples, c.inChannels, frame);
        HeAacEncoderClose(&encoder);

        const auto file = dir.path() / (name + ".aac");
        // The temporary stream is flushed and closed at the end of this statement, before ffprobe
        // opens the file.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(result.stream.data()), result.stream.size());

        const testcommon::ProbeReport probe = testcommon::Probe(file);
        ASSERT_EQ(probe.status, 0) << probe.text;
        EXPECT_EQ(probe["codec_name"], "aac") << probe.text;
        // Keyed on the coded channel count, since a 2 to 1 case must probe like a one-channel
        // stream.
        const ProbeExpectation expectation = ExpectedProbe(c.mode, c.outChannels);
        EXPECT_EQ(probe["profile"], expectation.profile) << probe.text;
        EXPECT_EQ(probe["sample_rate"], std::to_string(c.rate)) << probe.text;
        EXPECT_EQ(probe["channels"], std::to_string(expectation.channels)) << probe.text;

        // mediainfo prints features, channels and rate on one line, separated by bars. stderr is
        // merged, so any error text lands in the compared output.
        const testcommon::CommandResult infoRun = testcommon::RunCommand(
            "mediainfo '--Inform=Audio;%Format_AdditionalFeatures%|%Channel(s)%|%SamplingRate%' " +
            testcommon::Quote(file) + " 2>&1");
        const std::string& info = infoRun.output;
        ASSERT_EQ(infoRun.status, 0) << info;
        EXPECT_EQ(info, ExpectedFeatures(c.mode) + "|" + std::to_string(c.outChannels) + "|" +
                            std::to_string(c.rate) + "\n");

        const testcommon::DecodeReport decode = testcommon::Decode(file, "f32le");
        ASSERT_EQ(decode.status, 0) << decode.errors;
        // Any text on ffmpeg's stderr fails the test, even when the decode itself succeeds.
        EXPECT_EQ(decode.errors, "") << "ffmpeg complained while decoding";

        const auto decoded = Floats(decode.pcm);
        // Uses ffmpeg's channel count, not the coded one, because an HE mono stream decodes as two
        // channels.
        const uint32_t decodedChannels = expectation.channels;
        const uint64_t decodedLength = decoded.size() / decodedChannels;
        // The decoded length must lie within one frame of the input length plus delay. For LC at
        // 44100, 22173 + 2048 = 24221, so any length from 23197 to 25245 samples passes.
        const uint64_t expected = uint64_t{length} + delay;
        EXPECT_LE(decodedLength, expected + frame);
        EXPECT_GE(decodedLength + frame, expected);

        // The first channel of the input (the downmix of identical channels is the same).
        std::vector<float> reference(length);
        // Index i * inChannels picks the first sample of input frame i.
        for (uint32_t i = 0; i < length; ++i)
            reference[i] = samples[size_t{i} * c.inChannels];
        // One sine cycle in samples, truncated and then increased by one: 44100 / 1000 = 44.1
        // gives 45, and 32000 gives 33.
        const uint32_t period = static_cast<uint32_t>(c.rate / frequency) + 1;
        EXPECT_GT(BestCorrelation(reference, decoded, decodedChannels, delay, period), 0.95);
        // True only for HE mono, where ffmpeg reports two channels for one coded channel.
        if (decodedChannels > c.outChannels) {
            // FFmpeg's upmix of a one-channel stream: both channels carry the same signal.
            double difference = 0;
            // Walks interleaved left/right pairs; the test i + 1 < size stops before an unpaired
            // last sample.
            for (size_t i = 0; i + 1 < decoded.size(); i += 2)
                difference = std::max(difference, double(std::fabs(decoded[i] - decoded[i + 1])));
            EXPECT_LT(difference, 1e-3);
        }
    }
}

// The name generator makes tests such as
// AllModes/HeAacEncoderJudged.AdtsStreamProbesAndDecodesWithFfmpeg/Lc_32000_1to1, so each case can
// be filtered and run on its own.
INSTANTIATE_TEST_SUITE_P(AllModes, HeAacEncoderJudged, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                             return CaseName(info.param);
                         });

}  // namespace
