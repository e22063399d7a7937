// Memory that runs out inside riplhost: the encode is abandoned through the plug-in's close
// (finished = false), the user is told, the run fails, and no working file is left. The
// fixture plug-in limits the process's address space at a chosen call to what it uses then
// plus a margin; a sweep of margins lands the failure at each of the host's allocations
// that follow.
#include <algorithm>

#include <gtest/gtest.h>

#include "host_test_support.h"

namespace {

using namespace hosttest;

// The sanitizers' allocators report running out of memory as a fault of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool AllocatorReportsExhaustion = true;
#else
constexpr bool AllocatorReportsExhaustion = false;
#endif

std::vector<std::string> FileNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

constexpr const char* OutOfMemoryMessage =
    "out of memory; the encode was abandoned and its partial output discarded";

TEST(OutOfMemory, AfterTheOpenTheEncodeIsAbandonedThroughTheClose)
{
    if (AllocatorReportsExhaustion)
        GTEST_SKIP() << "the sanitizer's allocator does not fail allocations";
    testcommon::TempFolder dir;
    WriteWav(dir / "in.wav", {.frames = 44100 * 5});
    const fs::path out = dir / "out";
    size_t abandonedForMemory = 0, written = 0;
    for (unsigned long margin = 0; margin <= 1024 * 1024; margin += 32 * 1024) {
        SCOPED_TRACE("margin " + std::to_string(margin));
        const auto result =
            RunHost({"encode", (dir / "in.wav").string(), "--plugin", FIXTURE_AAC_PATH, "--mode",
                     "2", "-o", out.string()},
                    {.env = {{"RIPL_FIXTURE_ADDRESS_SPACE_AT", "open"},
                             {"RIPL_FIXTURE_ADDRESS_SPACE_EXTRA", std::to_string(margin)}}});
        // Never an abort, whatever allocation fails.
        ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.exitCode << "\n"
                                                                  << result.err;
        EXPECT_FALSE(fs::exists(dir / "out.pcm.tmp")) << result.err;
        if (result.exitCode == 0) {
            ++written;
            EXPECT_EQ(fs::file_size(dir / "out.pcm"), 44100u * 5 * 2 * 4);
            fs::remove(dir / "out.pcm");
            continue;
        }
        EXPECT_FALSE(fs::exists(dir / "out.pcm"));
        EXPECT_NE(result.err.find((dir / "in.wav").string() + ": "), std::string::npos)
            << result.err;
        if (result.err.find(OutOfMemoryMessage) != std::string::npos)
            ++abandonedForMemory;
    }
    // The sweep reaches the compress loop with memory short, and ends with enough.
    EXPECT_GT(abandonedForMemory, 0u);
    EXPECT_GT(written, 0u);
}

// Threads for several encodes at once need memory for their stacks: without it the
// encodes run one after the other on the host's own thread.
TEST(OutOfMemory, EncodesRunWithoutTheThreadsThatCannotStart)
{
    if (AllocatorReportsExhaustion)
        GTEST_SKIP() << "the sanitizer's allocator does not fail allocations";
    testcommon::TempFolder dir;
    fs::create_directory(dir / "out");
    std::vector<std::string> args = {"encode"};
    for (const char* name : {"a", "b", "c"}) {
        WriteWav(dir / (std::string(name) + ".wav"), {.frames = 44100});
        args.push_back((dir / (std::string(name) + ".wav")).string());
    }
    args.insert(args.end(), {"--plugin", FIXTURE_AAC_PATH, "--mode", "2", "-o",
                             (dir / "out").string(), "--jobs", "3"});
    // Less than a thread's stack; the last plug-in call before the threads start is the
    // close of the settings panel that gives the run its record.
    for (const char* margin : {"2097152", "4194304"}) {
        SCOPED_TRACE(margin);
        const auto result =
            RunHost(args, {.env = {{"RIPL_FIXTURE_ADDRESS_SPACE_AT", "close-config"},
                                   {"RIPL_FIXTURE_ADDRESS_SPACE_EXTRA", margin}}});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(FileNames(dir / "out"), (std::vector<std::string>{"a.pcm", "b.pcm", "c.pcm"}));
        for (const char* name : {"a.pcm", "b.pcm", "c.pcm"})
            fs::remove(dir / "out" / name);
    }
}

}  // namespace
