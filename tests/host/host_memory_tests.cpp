// Memory that runs out inside riplhost: the encode is abandoned through the plug-in's close
// (finished = false), the user is told, the run fails, and no working file is left. The
// fixture plug-in limits the process's address space at a chosen call to what it uses then
// plus a margin; a sweep of margins lands the failure at each of the host's allocations
// that follow. With the real plug-ins, a sweep of address-space limits over the copies of a
// large cover shows that no run drops an item it was given.
#include <algorithm>

#include <gtest/gtest.h>

#include "common/address_space.h"
#include "common/command.h"
#include "common/mutagen_judge.h"
#include "host_test_support.h"

namespace {

using namespace hosttest;

using testcommon::AllocatorReportsExhaustion;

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

// The largest cover riplhost takes, 16 MiB, with a JPEG signature and bytes that show a
// wrong or missing part.
std::vector<uint8_t> LargeCover()
{
    std::vector<uint8_t> cover(16 << 20);
    uint32_t state = 2463534242u;
    for (uint8_t& byte : cover) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        byte = static_cast<uint8_t>(state);
    }
    cover[0] = 0xFF, cover[1] = 0xD8, cover[2] = 0xFF, cover[3] = 0xE0;
    return cover;
}

std::string Sha1Of(const fs::path& file)
{
    const auto run = testcommon::RunCommand("sha1sum " + testcommon::Quote(file));
    return run.output.substr(0, 40);
}

struct CoverCase {
    std::vector<std::string> plugin;  // --plugin and --mode
    const char* extension;
    const char* gainOwner;  // the ReplayGain items' 'mean'; null for the ".aac" output
};

// What the judge must find in a file of a run that exited 0: the cover whole, and the
// other items beside it.
void ExpectEveryItem(const CoverCase& c, const fs::path& file, const std::string& coverSha1)
{
    const std::string digest = R"({"size": 16777216, "sha1": ")" + coverSha1 + R"("})";
    if (!c.gainOwner) {
        const testcommon::JudgeReport id3 = testcommon::RunMutagenJudge("id3", file);
        ASSERT_EQ(id3.status, 0);
        const testcommon::JudgeLine* apic = id3.Where("id3v2_frame", 0, "APIC");
        ASSERT_NE(apic, nullptr) << "no picture";
        const testcommon::JudgeField* sha1 = apic->fields[1].Member("sha1");
        ASSERT_NE(sha1, nullptr);
        EXPECT_EQ(sha1->text, coverSha1);
        EXPECT_NE(id3.Where("id3v2_frame", 0, "TIT2"), nullptr);
        EXPECT_NE(id3.Where("id3v2_frame", 0, "TPE1"), nullptr);
        EXPECT_EQ(id3.Value("id3v1_present"), "true");
        return;
    }
    const testcommon::JudgeReport mp4 = testcommon::RunMutagenJudge("mp4-digest", file);
    ASSERT_EQ(mp4.status, 0);
    const testcommon::JudgeLine* covr = mp4.Item("covr");
    ASSERT_NE(covr, nullptr) << "no picture";
    EXPECT_EQ(covr->fields[2].json, digest);
    EXPECT_NE(mp4.Item("\u00A9nam"), nullptr);
    EXPECT_NE(mp4.Item("\u00A9ART"), nullptr);
    EXPECT_NE(mp4.Item(std::string("----:") + c.gainOwner + ":replaygain_track_gain"), nullptr);
    EXPECT_NE(mp4.Item(std::string("----:") + c.gainOwner + ":replaygain_track_peak"), nullptr);
}

// Address-space limits across the range where riplhost, the plug-in and the libraries
// under it make their copies of a 16 MiB cover. Each run either exits 0 with every item
// it was given, the cover whole, or fails and leaves the older file of the name as it was,
// with no working file beside it.
TEST(OutOfMemory, ACoverIsNeverDroppedFromAFileReportedAsWritten)
{
    if (AllocatorReportsExhaustion)
        GTEST_SKIP() << "the sanitizer's allocator does not fail allocations";
    testcommon::TempFolder dir;
    WriteWav(dir / "in.wav", {.frames = 44100 / 2});
    {
        const std::vector<uint8_t> cover = LargeCover();
        WriteBytes(dir / "cover.jpg", cover);
    }
    const std::string coverSha1 = Sha1Of(dir / "cover.jpg");
    const std::vector<uint8_t> older = {'o', 'l', 'd', 'e', 'r'};

    std::vector<CoverCase> cases = {{{"aacplug", "--mode", "0"}, ".aac", nullptr}};
    const char* mp4Extensions[] = {".m4a", ".m4a", ".m4a", ".m4a", ".m4b", ".m4b", ".mp4", ".mp4"};
    for (int mode = 2; mode <= 9; ++mode)
        cases.push_back({{"aacplug", "--mode", std::to_string(mode)},
                         mp4Extensions[mode - 2],
                         "org.hydrogenaudio.replaygain"});
    cases.push_back({{"lossplug"}, ".m4a", "com.apple.iTunes"});

    constexpr unsigned long long MiB = 1 << 20;
    constexpr unsigned long long Step = 12 * MiB;
    for (size_t i = 0; i < cases.size(); ++i) {
        const CoverCase& c = cases[i];
        SCOPED_TRACE(c.plugin.back());
        const fs::path out = dir / ("out" + std::to_string(i));
        fs::create_directory(out);
        const fs::path final = out / (std::string("t") + c.extension);
        bool written = false;
        int failedPastTheLoad = 0;
        // Each case starts at its own offset, so that together they try limits about a MiB
        // apart; a case ends at the first limit that is enough for its encode.
        for (unsigned long long limit = 32 * MiB + i * Step / cases.size();
             !written && limit < 512 * MiB; limit += Step) {
            SCOPED_TRACE("address space " + std::to_string(limit / MiB) + " MiB");
            WriteBytes(final, older);
            std::vector<std::string> args = {"--as=" + std::to_string(limit), RIPLHOST_PATH,
                                             "encode", (dir / "in.wav").string(), "--plugin"};
            args.insert(args.end(), c.plugin.begin(), c.plugin.end());
            args.insert(args.end(), {"-o", (out / "t").string(), "--tag", "title=Song", "--tag",
                                     "artist=Band", "--cover", (dir / "cover.jpg").string(),
                                     "--gain", "-6.5", "--peak", "0.9"});
            const RunResult result = RunHost(args, {.program = "/usr/bin/prlimit"});
            // Never an abort or a crash, wherever memory runs out.
            ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.exitCode << "\n"
                                                                      << result.err;
            EXPECT_EQ(FileNames(out), std::vector<std::string>{final.filename().string()})
                << result.err;
            if (result.exitCode != 0) {
                EXPECT_TRUE(ReadBytes(final) == older) << result.err;
                if (result.err.find("cannot load plug-in") == std::string::npos)
                    ++failedPastTheLoad;
                continue;
            }
            written = true;
            ExpectEveryItem(c, final, coverSha1);
        }
        EXPECT_TRUE(written) << "no limit gave the encode enough memory";
        EXPECT_GT(failedPastTheLoad, 0) << "no limit fell among the cover's copies";
    }
}

}  // namespace
