// riplhost drives the plug-in end to end: WAV files as other tools write them, 24-bit
// sources, and a file-size limit reached in the middle of an encode. ffmpeg judges the audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/child_process.h"
#include "common/ffmpeg_judge.h"
#include "common/whole_file.h"
#include "lossplug_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace lossplug_test;

struct HostRun {
    int exitCode = -1;
    std::string output;  // standard output and error
};

// riplhost encode with lossplug in a shell of its own; setup runs first in that shell.
HostRun EncodeWithHost(const fs::path& wav, const fs::path& base, const std::string& setup = "")
{
    // A settings folder beside the output, so no stored record of the user's takes part.
    const std::string host =
        setup + "exec env XDG_CONFIG_HOME=" + testcommon::Quote(base.parent_path() / "config") +
        " " + testcommon::Quote(RIPLHOST_PATH) + " encode " + testcommon::Quote(wav) +
        " --plugin lossplug -o " + testcommon::Quote(base);
    const testcommon::CommandResult r =
        testcommon::RunCommand("bash -c " + testcommon::Quote(host) + " 2>&1; echo \"exit=$?\"");
    HostRun run;
    const size_t at = r.output.rfind("exit=");
    if (at == std::string::npos)
        return run;
    run.exitCode = std::stoi(r.output.substr(at + 5));
    run.output = r.output.substr(0, at);
    // A sanitizer report fails the test whatever the exit status.
    testcommon::ExpectNoSanitizerReport(run.output);
    return run;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Encodes wav beside itself; ffmpeg's decode of the result must be pcm (16-bit stereo).
void ExpectRoundTrip(const fs::path& wav, const std::vector<uint8_t>& pcm)
{
    const fs::path base = fs::path(wav).replace_extension();
    const HostRun run = EncodeWithHost(wav, base);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const testcommon::DecodeReport decoded = testcommon::Decode(base.string() + ".m4a", "s16le");
    ASSERT_EQ(decoded.status, 0);
    EXPECT_TRUE(std::vector<uint8_t>(decoded.pcm.begin(), decoded.pcm.end()) == pcm);
}

// A canonical 24-bit stereo 44.1 kHz WAV of the given sample bytes.
std::vector<uint8_t> Wav24(const std::vector<uint8_t>& samples)
{
    std::vector<uint8_t> wav;
    auto text = [&](const char* id) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(uint8_t(id[i]));
    };
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.push_back(uint8_t(v >> (8 * i)));
    };
    text("RIFF");
    le(uint32_t(36 + samples.size()), 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(1, 2);  // integer PCM
    le(2, 2);
    le(44100, 4);
    le(44100 * 6, 4);
    le(6, 2);
    le(24, 2);
    text("data");
    le(uint32_t(samples.size()), 4);
    wav.insert(wav.end(), samples.begin(), samples.end());
    return wav;
}

TEST(LossplugThroughRiplhost, WavPipedOutOfFfmpegRoundTripsBitExact)
{
    testcommon::TempFolder dir;
    const fs::path wav = dir.path() / "piped.wav";
    ASSERT_EQ(testcommon::RunCommand(
                  "ffmpeg -nostdin -v error -f lavfi -i 'anoisesrc=d=3:r=44100:a=0.4:s=7' -ac 2 "
                  "-c:a pcm_s16le -f wav - | cat > " +
                  testcommon::Quote(wav))
                  .status,
              0);
    const auto bytes = testcommon::ReadBytes(wav);
    // Written to a pipe, FFmpeg cannot fill in the sizes.
    ASSERT_GT(bytes.size(), 100u);
    ASSERT_EQ(std::memcmp(&bytes[4], "\xff\xff\xff\xff", 4), 0);
    const auto data =
        std::search(bytes.begin(), bytes.end(), std::begin("data"), std::end("data") - 1);
    ASSERT_NE(data, bytes.end());
    ASSERT_EQ(std::memcmp(&*(data + 4), "\xff\xff\xff\xff", 4), 0);
    const std::vector<uint8_t> samples(data + 8, bytes.end());
    ASSERT_EQ(samples.size(), 3u * 44100 * 4);

    ExpectRoundTrip(wav, samples);
}

TEST(LossplugThroughRiplhost, SixteenBitSamplesStoredInTwentyFourBitsRoundTripBitExact)
{
    // As some rippers write: 16-bit samples with a zero low byte.
    testcommon::TempFolder dir;
    const std::vector<uint8_t> pcm = MusicLikePcm(44100 + 123, 5);
    std::vector<uint8_t> samples;
    for (size_t i = 0; i < pcm.size(); i += 2)
        samples.insert(samples.end(), {0, pcm[i], pcm[i + 1]});
    WriteFile(dir.path() / "in.wav", Wav24(samples));

    ExpectRoundTrip(dir.path() / "in.wav", pcm);
}

TEST(LossplugThroughRiplhost, SameTwentyFourBitInputGivesIdenticalFiles)
{
    testcommon::TempFolder dir;
    std::vector<uint8_t> samples(3 * 2 * 30000);
    uint32_t state = 12345;
    for (uint8_t& b : samples) {
        state = state * 1103515245 + 12345;
        b = uint8_t(state >> 16);
    }
    WriteFile(dir.path() / "in.wav", Wav24(samples));
    for (const char* name : {"first", "second"}) {
        const HostRun run = EncodeWithHost(dir.path() / "in.wav", dir.path() / name);
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    EXPECT_TRUE(testcommon::ReadBytes(dir.path() / "first.m4a") ==
                testcommon::ReadBytes(dir.path() / "second.m4a"));
}

TEST(LossplugThroughRiplhost, FileSizeLimitFailsTheEncodeAndLeavesNoFile)
{
    // Past `ulimit -f` a write fails instead of the kernel ending the host with SIGXFSZ.
    testcommon::TempFolder dir;
    const fs::path wav = dir.path() / "in.wav";
    ASSERT_EQ(testcommon::RunCommand(
                  "ffmpeg -nostdin -v error -f lavfi -i 'anoisesrc=d=10:r=44100:a=0.5' -ac 2 "
                  "-c:a pcm_s16le " +
                  testcommon::Quote(wav))
                  .status,
              0);
    const HostRun run = EncodeWithHost(wav, dir.path() / "out", "ulimit -f 256; ");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("riplhost: " + wav.string() + ": "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("failed"), std::string::npos) << run.output;
    EXPECT_EQ(dir.Listing(), std::vector<std::string>{"in.wav"});
}

}  // namespace
