// A resampler whose drain loses the end of the input: the host fails the conversion
// instead of handing on a shorter file. This program stands between the host's converter
// and libswresample, so that while the switch is on the drain at the end of the input (a
// conversion without input) gives nothing.
#include <dlfcn.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

extern "C" {
#include <libswresample/swresample.h>
}

#include "encode_job.h"
#include "encode_report.h"
#include "host_test_support.h"
#include "lossplug_exports.h"
#include "pcm_converter.h"
#include "plugin_loader.h"
#include "tag_options.h"

namespace {
bool dropTheDrain = false;
}  // namespace

extern "C" int swr_convert(SwrContext* swr, uint8_t** out, int outCount, const uint8_t** in,
                           int inCount)
{
    using Convert = int (*)(SwrContext*, uint8_t**, int, const uint8_t**, int);
    static const Convert real = reinterpret_cast<Convert>(dlsym(RTLD_NEXT, "swr_convert"));
    if (dropTheDrain && !in)
        return 0;
    return real(swr, out, outCount, in, inCount);
}

namespace {

using namespace hosttest;

struct DrainDropped {
    DrainDropped() { dropTheDrain = true; }
    ~DrainDropped() { dropTheDrain = false; }
};

const char* const Shortfall = "resampling from 8000 Hz to 44100 Hz gave ";

TEST(ResamplerShortfall, FailsTheConversion)
{
    riplhost::WavInfo source;
    source.sampleType = riplhost::WavSampleType::S16;
    source.bitsPerSample = 16;
    source.channels = 2;
    source.sampleRate = 8000;
    source.blockAlign = 4;
    riplhost::PcmConverter converter;
    std::string error;
    ASSERT_TRUE(converter.setup(source, {SampleFormatInteger, 2, 44100, 16}, error)) << error;
    const std::vector<int16_t> input(2 * 8000, 1000);
    const riplhost::PcmConverter::PieceSink sink = [](const uint8_t*, size_t) { return true; };
    DrainDropped dropped;
    ASSERT_TRUE(
        converter.convert(reinterpret_cast<const uint8_t*>(input.data()), 8000, sink, error));
    EXPECT_FALSE(converter.flush(sink, error));
    EXPECT_EQ(error, Shortfall + std::to_string(converter.framesDelivered()) +
                         " of the 44100 sample frames due");
}

// Through the host's encode with the real lossless plug-in: the encode is abandoned, the
// message names the input, the run fails, and an older file of the name stays as it was.
TEST(ResamplerShortfall, AbandonsTheEncodeAndKeepsTheOlderFile)
{
    testcommon::TempFolder dir;
    const fs::path input = dir / "in.wav";
    WriteWav(input, {.rate = 8000, .frames = 8000});
    const std::string older = "an older encode of this track";
    std::ofstream(dir / "out.m4a", std::ios::binary) << older;

    std::string error;
    auto plugin = riplhost::LoadEncoderPlugin(LOSSPLUG_PATH, error);
    ASSERT_TRUE(plugin) << error;
    const riplhost::TagOptions tags;
    riplhost::EncodeRequest request;
    request.inputPath = input.string();
    request.outputBase = (dir / "out").string();
    request.plugin = plugin.get();
    request.settingsRecord = {SettingsRecordSize, LosslessFormatVersion, 2, 0, 16};
    request.tags = &tags;
    request.extension = ".m4a";
    riplhost::ProgressCounters progress;
    riplhost::EncodeOutcome outcome;
    {
        DrainDropped dropped;
        outcome = riplhost::RunEncode(request, progress);
    }
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message.rfind(input.string() + ": " + Shortfall, 0), 0u) << outcome.message;
    EXPECT_EQ(riplhost::ReportOutcomes({input.string()}, {request.outputBase}, ".m4a", {outcome}),
              1);
    std::ifstream kept(dir / "out.m4a", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), older);
    EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"in.wav", "out.m4a"}));
}

}  // namespace
