// Several inputs encoded at once by one riplhost process.
#include <gtest/gtest.h>

#include "host_test_support.h"

namespace {

using namespace hosttest;

// Four inputs and three jobs, so at least one job must take a second input once its first is done;
// the results are judged only by the outputs and the call log, not by the order the encodes ran
// in.
TEST(Jobs, SeveralInputsAreEncodedAtOnceIntoAFolder)
{
    testcommon::TempFolder dir;
    std::vector<std::string> args = {"encode"};
    for (int i = 0; i < 4; ++i) {
        const auto name = "track" + std::to_string(i) + ".wav";
        // The frame counts differ (20000, 21000, 22000, 23000), so an output written from the
        // wrong input shows in its size below.
        WriteWav(dir / name, {.frames = uint32_t(20000 + 1000 * i)});
        args.push_back((dir / name).string());
    }
    fs::create_directory(dir / "out");
    const auto log = dir / "calls.log";
    args.insert(args.end(),
                {"--plugin", FIXTURE_LOSSLESS_PATH, "--jobs", "3", "-o", (dir / "out").string()});
    const auto result = RunHost(
        args, {.env = {{"RIPL_FIXTURE_LOG", log.string()}, {"RIPL_FIXTURE_SLEEP_MS", "1"}}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (int i = 0; i < 4; ++i) {
        const auto output = dir / "out" / ("track" + std::to_string(i) + ".pcm");
        ASSERT_TRUE(fs::exists(output)) << output;
        // Four bytes per frame: track2 has 22000 frames, so 88000 bytes.
        EXPECT_EQ(fs::file_size(output), uint64_t(20000 + 1000 * i) * 4);
    }
    const auto lines = ReadLines(log);
    // Each input gets exactly one open and one close, four of each in all.
    EXPECT_EQ(LinesStartingWith(lines, "InitCompress3").size(), 4u);
    EXPECT_EQ(LinesStartingWith(lines, "DeinitCompress").size(), 4u);
}

}  // namespace
