// A second encode to the same output name while another process writes it: the plug-in
// holds its working file NAME.EXT.tmp (a lock), the second open fails with EncodeFileError
// and leaves that file alone, and riplhost says which encode is in the way.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host_test_support.h"

namespace {

using namespace hosttest;

// A working file held as an encode in another process holds it.
class HeldFile {
public:
    explicit HeldFile(const fs::path& path, const std::vector<uint8_t>& contents = {'h', 'e'})
    {
        WriteBytes(path, contents);
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        locked_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

RunResult Encode(const testcommon::TempFolder& dir, const char* plugin, const char* mode,
                 std::map<std::string, std::string> env = {})
{
    env["RIPL_FIXTURE_LOG"] = (dir / "calls.log").string();
    return RunHost({"encode", (dir / "in.wav").string(), "--plugin", plugin, "--mode", mode, "-o",
                    (dir / "out").string()},
                   {.env = env});
}

TEST(WorkingFile, HeldByAnotherEncodeIsNamedAndLeftAlone)
{
    for (const char* plugin : {FIXTURE_AAC_PATH, FIXTURE_LOSSLESS_PATH}) {
        SCOPED_TRACE(plugin);
        testcommon::TempFolder dir;
        WriteWav(dir / "in.wav", {.frames = 2000});
        const fs::path working = dir / "out.pcm.tmp";
        const HeldFile held(working);
        ASSERT_TRUE(held.locked());
        const auto result = Encode(dir, plugin, "0");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find((dir / "in.wav").string() + ": another encode is writing " +
                                  working.string() + ", the working file of this output"),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("EncodeFileError"), std::string::npos) << result.err;
        // The failed open was released with an abandoned close; the other's file is as it was.
        const auto closes = LinesStartingWith(ReadLines(dir / "calls.log"), "DeinitCompress");
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(Field(closes[0], "finished"), "0");
        EXPECT_EQ(ReadBytes(working), (std::vector<uint8_t>{'h', 'e'}));
        EXPECT_FALSE(fs::exists(dir / "out.pcm"));
    }
}

// Only a held working file is another encode's: a file left by a killed encode is taken
// over, and an open that fails for another reason says only what the plug-in said.
TEST(WorkingFile, NotHeldIsNoOtherEncode)
{
    struct Case {
        const char* label;
        bool leftover;
        const char* openResult;  // null: the fixture's own
        int exitCode;
    };
    const Case cases[] = {
        {"left by a killed encode", true, nullptr, 0},
        {"left, and the open fails", true, "2", 1},
        {"none, and the open fails", false, "2", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testcommon::TempFolder dir;
        WriteWav(dir / "in.wav", {.frames = 2000});
        if (c.leftover)
            WriteBytes(dir / "out.pcm.tmp", {'o', 'l', 'd'});
        std::map<std::string, std::string> env;
        if (c.openResult)
            env["RIPL_FIXTURE_OPEN_RESULT"] = c.openResult;
        const auto result = Encode(dir, FIXTURE_AAC_PATH, "2", env);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.err.find("another encode"), std::string::npos) << result.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(fs::file_size(dir / "out.pcm"), 2000u * 2 * 4);
            EXPECT_FALSE(fs::exists(dir / "out.pcm.tmp"));
        } else {
            EXPECT_NE(result.err.find("opening the encode failed: EncodeFileError"),
                      std::string::npos)
                << result.err;
        }
    }
}

// The real plug-ins hold their working files too: the same message, and the file held by
// the other encode stays as it was.
TEST(WorkingFile, HeldWhileARealPluginEncodesTheSameOutput)
{
    struct Case {
        const char* plugin;
        const char* mode;
        const char* extension;
    };
    const Case cases[] = {
        {AACPLUG_PATH, "0", ".aac"},
        {AACPLUG_PATH, "2", ".m4a"},
        {LOSSPLUG_PATH, "0", ".m4a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " mode " + c.mode);
        testcommon::TempFolder dir;
        WriteWav(dir / "in.wav", {.frames = 20000});
        const fs::path working = dir / (std::string("out") + c.extension + ".tmp");
        const HeldFile held(working, {'h', 'e', 'l', 'd'});
        ASSERT_TRUE(held.locked());
        const auto result = Encode(dir, c.plugin, c.mode);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find("another encode is writing " + working.string()),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(ReadBytes(working), (std::vector<uint8_t>{'h', 'e', 'l', 'd'}));
        EXPECT_FALSE(fs::exists(dir / (std::string("out") + c.extension)));
    }
}

}  // namespace
