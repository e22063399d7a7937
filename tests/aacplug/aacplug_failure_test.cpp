// Failure paths: the result codes, and that no temporary or partial file is left behind.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace aactest;

// The outcome of one open: the status it answered and the handle it left behind.
struct Open {
    int status;
    void* handle;
};

Open OpenEncode(int mode, const fs::path& base, ID3Helper* tags, uint32_t bitrate = 0,
                uint32_t channelMode = 0, unsigned long sourceChannels = 2)
{
    AacFormat format;
    FillDefaultAacFormat(EncoderMode(mode), &format);
    if (bitrate)
        format.bitrate = bitrate;
    if (channelMode)
        format.channelMode = channelMode;
    // The rate of 44100 must match the one Feed generates its sine at; sampleFormat and bits start
    // at zero and are the plug-in's to fill in.
    unsigned long sampleFormat = 0, channels = sourceChannels, rate = 44100, bits = 0;
    std::wstring path = Wide(base);
    // The handle starts as the non-null value 1, so the tests can tell whether the open wrote it;
    // the status -1 is always replaced by the open's answer.
    Open open = {-1, reinterpret_cast<void*>(1)};
    open.status = AACPLUG_InitCompress3(EncoderMode(mode), path.data(), &format, &sampleFormat,
                                        &channels, &rate, &bits, tags, &open.handle);
    return open;
}

// Hands the encode a 440 Hz sine of the given length, giving its size in bytes, not samples.
int Feed(int mode, void* handle, double seconds, unsigned long channels = 2)
{
    std::vector<float> pcm = Sine(44100, static_cast<uint32_t>(channels), seconds, 440);
    return AACPLUG_Compress(EncoderMode(mode), pcm.data(), pcm.size() * sizeof(float), handle);
}

// A null handle: compress answers EncodeWriteError, even with no data; the close answers EncodeOk
// whether finished or not, and leaves the caller's flag as it was (still true).
TEST(AacPlugFailures, NullHandleAnswersACode)
{
    std::vector<float> pcm(4096);
    EXPECT_EQ(AACPLUG_Compress(EncoderMode(0), pcm.data(), 4096, nullptr), EncodeWriteError);
    EXPECT_EQ(AACPLUG_Compress(EncoderMode(2), nullptr, 0, nullptr), EncodeWriteError);
    bool flag = true;
    RIPLREPLAYGAIN gain = {1, 1};
    EXPECT_EQ(AACPLUG_DeinitCompress(EncoderMode(4), true, nullptr, &flag, &gain), EncodeOk);
    EXPECT_EQ(AACPLUG_DeinitCompress(EncoderMode(0), false, nullptr, nullptr, nullptr), EncodeOk);
    EXPECT_TRUE(flag);
}

// First the channel pointer and then the rate pointer is left out. Each open answers
// EncodeFileError and replaces the sentinel handle with null, and closing that null handle answers
// EncodeOk. No file or folder is made.
TEST(AacPlugFailures, OpenWithoutChannelsOrRateHandsBackANullHandle)
{
    testcommon::TempFolder dir;
    testcommon::TagObject tags;
    AacFormat format;
    FillDefaultAacFormat(EncoderMode(2), &format);
    std::wstring path = Wide(dir / "t");
    for (int missing = 0; missing < 2; ++missing) {
        SCOPED_TRACE(missing);
        unsigned long sampleFormat = 0, channels = 2, rate = 44100, bits = 0;
        void* handle = reinterpret_cast<void*>(1);
        EXPECT_EQ(AACPLUG_InitCompress3(EncoderMode(2), path.data(), &format, &sampleFormat,
                                        missing == 0 ? nullptr : &channels,
                                        missing == 1 ? nullptr : &rate, &bits, tags.get(), &handle),
                  EncodeFileError);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(AACPLUG_DeinitCompress(EncoderMode(2), false, handle, nullptr, nullptr),
                  EncodeOk);
    }
    EXPECT_TRUE(FileNames(dir.path()).empty());
}

// An output folder that cannot be written: without write permission, or (which binds
// root as well) a plain file standing where a folder of the path should be.
enum class Blocked { Permission, FileInTheWay };

// Permission leaves the folder readable and enterable but not writable. FileInTheWay puts a
// regular file named "locked" where the path needs a folder, so creating "locked/sub" fails even
// for root.
fs::path BlockedFolder(const testcommon::TempFolder& dir, Blocked how)
{
    if (how == Blocked::Permission) {
        fs::create_directory(dir / "locked");
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        return dir / "locked";
    }
    std::ofstream(dir / "locked") << "a file, not a folder";
    return dir / "locked";
}

// The open must create the missing "sub" folder and cannot. Unlike an open missing its channels or
// rate, this failed open still hands back a non-null handle, and the following calls must accept
// it.
TEST(AacPlugFailures, UnwritableFolderRefusesTheOpenAndLeavesNothing)
{
    for (Blocked how : {Blocked::Permission, Blocked::FileInTheWay}) {
        if (how == Blocked::Permission && geteuid() == 0)
            continue;  // permissions do not bind root
        for (int mode : {0, 1, 2, 5, 9}) {
            SCOPED_TRACE(mode);
            testcommon::TempFolder dir;
            const fs::path locked = BlockedFolder(dir, how);
            testcommon::TagObject tags;
            FillFullTagSet(tags);
            const Open open = OpenEncode(mode, locked / "sub" / "t", tags.get());
            EXPECT_EQ(open.status, EncodeFileError);
            ASSERT_NE(open.handle, nullptr);
            // Compress on a failed open's handle touches no missing encoder or file.
            EXPECT_EQ(Feed(mode, open.handle, 0.1), EncodeWriteError);
            // An empty buffer on that handle answers EncodeOk: with nothing to write there is
            // nothing to fail.
            EXPECT_EQ(AACPLUG_Compress(EncoderMode(mode), nullptr, 0, open.handle), EncodeOk);
            EXPECT_EQ(
                AACPLUG_DeinitCompress(EncoderMode(mode), false, open.handle, nullptr, nullptr),
                EncodeOk);
            // Only the blocking entry remains, whichever way it was blocked; no working file and
            // no "sub" folder.
            EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"locked"});
            if (how == Blocked::Permission) {
                EXPECT_TRUE(FileNames(locked).empty());
            }
        }
    }
}

// A finished close of a failed open answers EncodeFileError, because the file it would finish was
// never made. This holds for an ADTS mode (0) and an MPEG-4 mode (3) alike.
TEST(AacPlugFailures, FinishingAFailedOpenReportsTheMissingFile)
{
    testcommon::TempFolder dir;
    const fs::path locked = BlockedFolder(dir, Blocked::FileInTheWay);
    testcommon::TagObject tags;
    FillFullTagSet(tags);
    for (int mode : {0, 3}) {
        const Open open = OpenEncode(mode, locked / "t", tags.get());
        ASSERT_EQ(open.status, EncodeFileError);
        EXPECT_EQ(AACPLUG_DeinitCompress(EncoderMode(mode), true, open.handle, nullptr, nullptr),
                  EncodeFileError)
            << mode;
    }
    EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"locked"});
}

TEST(AacPlugFailures, CodecRefusalLeavesNoFile)
{
    // Auto at 192 kbit/s keeps a mono source at one channel but resolves to stereo.
    testcommon::TempFolder dir;
    testcommon::TagObject tags;
    // Both modes are refused at the open with EncodeCodecError. The handle still takes a feed,
    // which answers EncodeWriteError, and an unfinished close answers EncodeOk.
    for (int mode : {0, 2}) {
        const Open open = OpenEncode(mode, dir / "t", tags.get(), 192, Auto, 1);
        EXPECT_EQ(open.status, EncodeCodecError) << mode;
        EXPECT_EQ(Feed(mode, open.handle, 0.1, 1), EncodeWriteError);
        EXPECT_EQ(AACPLUG_DeinitCompress(EncoderMode(mode), false, open.handle, nullptr, nullptr),
                  EncodeOk);
    }
    // HE-AAC v2 needs two channels.
    const Open v2 = OpenEncode(1, dir / "t", tags.get(), 32, Auto, 1);
    EXPECT_EQ(v2.status, EncodeOk);  // a mono source in Auto stays mono
    EXPECT_EQ(AACPLUG_DeinitCompress(EncoderMode(1), false, v2.handle, nullptr, nullptr), EncodeOk);
    // Neither the refused opens nor the abandoned mono HE-AAC open leave anything in the folder.
    EXPECT_TRUE(FileNames(dir.path()).empty());
}

// Checks that the limit is on the whole path length, with the working name's ".tmp" suffix
// counted: a name one character longer than the longest that fits is refused at the open.
TEST(AacPlugFailures, PathsTooLongForTheNamesAreRefusedWhole)
{
    testcommon::TempFolder dir;
    // Folders of 100 characters each, so that only the total length is too long.
    fs::path folder = dir.path();
    const std::string part(100, 'd');
    folder /= part;
    folder /= part;
    // Worked example: if the folder path is 220 characters long, room is 39. The fitting name is
    // then 31 characters and the refused one 32.
    const std::size_t room = 260 - folder.string().size() - 1;  // units left for "name.ext.tmp"
    testcommon::TagObject tags;
    struct Case {
        int mode;
        std::size_t suffix;  // ".aac.tmp" or ".m4a.tmp"
    } cases[] = {{0, 8}, {2, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string fits(room - c.suffix, 'n');
        const std::string tooLong(room - c.suffix + 1, 'n');
        const Open refused = OpenEncode(c.mode, folder / tooLong, tags.get());
        EXPECT_EQ(refused.status, EncodeFileError);
        EXPECT_EQ(
            AACPLUG_DeinitCompress(EncoderMode(c.mode), true, refused.handle, nullptr, nullptr),
            EncodeFileError);
        // A refused open creates neither of the two 100-character folder levels.
        EXPECT_FALSE(fs::exists(folder));  // a refused open makes no folders

        const Open accepted = OpenEncode(c.mode, folder / fits, tags.get());
        EXPECT_EQ(accepted.status, EncodeOk);
        EXPECT_EQ(Feed(c.mode, accepted.handle, 0.2), EncodeOk);
        EXPECT_EQ(
            AACPLUG_DeinitCompress(EncoderMode(c.mode), true, accepted.handle, nullptr, nullptr),
            EncodeOk);
        const std::string extension = c.mode == 0 ? ".aac" : ".m4a";
        // Only the final name remains; the ".tmp" working name is gone after a successful close.
        EXPECT_EQ(FileNames(folder), std::vector<std::string>{fits + extension});
        // Removes the outer folder, so the next case again starts with no folders at all.
        fs::remove_all(dir.path() / part);
    }
    // Far beyond any name.
    const Open huge = OpenEncode(2, dir / std::string(5000, 'x'), tags.get());
    EXPECT_EQ(huge.status, EncodeFileError);
    EXPECT_EQ(AACPLUG_DeinitCompress(EncoderMode(2), false, huge.handle, nullptr, nullptr),
              EncodeOk);
}

// Stage 0 is an open only, stage 1 adds a feed shorter than one frame, and stage 2 adds half a
// second more. In every case an unfinished close answers EncodeOk and deletes the working file.
TEST(AacPlugFailures, AbandonedAtEveryStageLeavesNothing)
{
    for (int mode : {0, 1, 2, 5, 7}) {
        for (int stage = 0; stage < 3; ++stage) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " stage " + std::to_string(stage));
            testcommon::TempFolder dir;
            testcommon::TagObject tags;
            FillFullTagSet(tags);
            const Open open = OpenEncode(mode, dir / "a" / "t", tags.get());
            ASSERT_EQ(open.status, EncodeOk);
            if (stage >= 1) {
                EXPECT_EQ(Feed(mode, open.handle, 0.01), EncodeOk);  // under one frame
            }
            if (stage >= 2) {
                EXPECT_EQ(Feed(mode, open.handle, 0.5), EncodeOk);
            }
            bool flag = true;
            RIPLREPLAYGAIN gain = {-1, 0.5};
            EXPECT_EQ(AACPLUG_DeinitCompress(EncoderMode(mode), false, open.handle, &flag, &gain),
                      EncodeOk);
            // The folder "a" created by the open remains, but it must be empty.
            EXPECT_TRUE(FileNames(dir / "a").empty());
            // Only modes 2, 5 and 7 are checked here: they write false into the flag even though
            // the encode was abandoned.
            if (mode >= 2) {
                EXPECT_FALSE(flag);
            }  // the items were still written, into the deleted file
        }
    }
}

// With an .aac output, the older t.aac is not touched by the open or the feeds. The work goes to
// t.aac.tmp, which is still empty right after this open with an empty tag object.
TEST(AacPlugFailures, ExistingAacFileStaysUntilASuccessfulClose)
{
    const std::string older(100000, 'x');
    for (bool finished : {false, true}) {
        SCOPED_TRACE(finished);
        testcommon::TempFolder dir;
        std::ofstream(dir / "t.aac", std::ios::binary) << older;
        testcommon::TagObject tags;
        const Open open = OpenEncode(0, dir / "t", tags.get());
        ASSERT_EQ(open.status, EncodeOk);
        EXPECT_EQ(fs::file_size(dir / "t.aac"), older.size());
        EXPECT_EQ(fs::file_size(dir / "t.aac.tmp"), 0u);
        EXPECT_EQ(Feed(0, open.handle, 0.5), EncodeOk);
        EXPECT_EQ(fs::file_size(dir / "t.aac"), older.size());
        EXPECT_EQ(AACPLUG_DeinitCompress(EncoderMode(0), finished, open.handle, nullptr, nullptr),
                  EncodeOk);
        // Either way only t.aac is left: replaced after a finished close, or kept byte for byte
        // after an abandoned one.
        EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"t.aac"});
        const std::vector<uint8_t> data = ReadBytes(dir / "t.aac");
        if (finished) {
            ASSERT_FALSE(data.empty());
            EXPECT_EQ(data[0], 0xFF);  // an ADTS frame, the older file replaced
        } else {
            EXPECT_TRUE(std::string(data.begin(), data.end()) == older);
        }
    }
}

TEST(AacPlugFailures, FinishedFileThatCannotTakeTheFinalNameIsDeleted)
{
    // A folder holds the final name, so the finished file cannot be put there: the ADTS
    // file's rename fails, and so does the MPEG-4 optimisation pass that writes it.
    const struct {
        int mode;
        const char* finalName;
    } cases[] = {{1, "t.aac"}, {3, "t.m4a"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finalName);
        testcommon::TempFolder dir;
        fs::create_directory(dir / c.finalName);
        testcommon::TagObject tags;
        const Open open = OpenEncode(c.mode, dir / "t", tags.get());
        ASSERT_EQ(open.status, EncodeOk);
        EXPECT_EQ(Feed(c.mode, open.handle, 0.5), EncodeOk);
        EXPECT_EQ(AACPLUG_DeinitCompress(EncoderMode(c.mode), true, open.handle, nullptr, nullptr),
                  EncodeFileError);
        // The working file is deleted; only the empty folder holding the final name remains.
        EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{c.finalName});
        EXPECT_TRUE(fs::is_directory(dir / c.finalName));
        EXPECT_TRUE(fs::is_empty(dir / c.finalName));
    }
}

// Runs body in a child process whose files may grow to limit bytes at most (SIGXFSZ
// ignored, so a write beyond it fails); the child's exit status, or -1.
template <typename Body>
int InChildWithFileLimit(Body body)
{
    // A child process, so that the file size limit and any failure stay out of the test runner.
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // _exit skips the child's static destructors and atexit handlers. Only the low eight bits
        // of body's value reach the parent.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which matches none of the codes the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sets both the soft and the hard limit. An unprivileged process cannot raise a hard limit again,
// which is one reason this runs only in a child.
void LimitFileSize(rlim_t bytes)
{
    rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// A 20000-byte limit lets the open succeed, but three seconds of audio do not fit. The feed must
// answer EncodeWriteError, the unfinished close EncodeOk, and nothing may remain.
TEST(AacPlugFailures, FullDiskDuringAdtsWrites)
{
    testcommon::TempFolder dir;
    const int code = InChildWithFileLimit([&] {
        testcommon::TagObject tags;
        FillFullTagSet(tags);
        LimitFileSize(20000);
        const Open open = OpenEncode(0, dir / "t", tags.get());
        // The exit codes' tens (10, 20, 30) name the step that went wrong and the offset carries
        // its answer, while 0 means every step answered as expected.
        if (open.status != EncodeOk)
            return 10 + open.status;
        const int fed = Feed(0, open.handle, 3.0);
        if (fed != EncodeWriteError)
            return 20 + fed;
        const int closed =
            AACPLUG_DeinitCompress(EncoderMode(0), false, open.handle, nullptr, nullptr);
        return closed == EncodeOk ? 0 : 30 + closed;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(FileNames(dir.path()).empty());
}

TEST(AacPlugFailures, FullDiskWhileDrainingReleasesEverything)
{
    // Modes 0 and 1 are both .aac outputs, so the working name is "t.aac.tmp".
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        testcommon::TempFolder dir;
        const int code = InChildWithFileLimit([&] {
            testcommon::TagObject tags;
            const Open open = OpenEncode(mode, dir / "t", tags.get());
            if (open.status != EncodeOk)
                return 10 + open.status;
            if (Feed(mode, open.handle, 1.0) != EncodeOk)
                return 20;
            // Nothing more fits: the drain's first frame fails.
            LimitFileSize(fs::file_size(dir / "t.aac.tmp"));
            const int closed =
                AACPLUG_DeinitCompress(EncoderMode(mode), true, open.handle, nullptr, nullptr);
            // A finished close that cannot drain answers EncodeWriteError and still deletes the
            // working file.
            return closed == EncodeWriteError ? 0 : 30 + closed;
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(FileNames(dir.path()).empty());
    }
}

// A file size limit that leaves room for the audio and none, or only part, of the ID3v1 tag
// at the end: the encode fails, the older file of the name stays and nothing else is
// left. With room for the whole tag the file is the same as without any limit.
TEST(AacPlugFailures, Id3v1TagThatCannotBeAppendedFailsTheEncode)
{
    const std::string older = "an older encode of this track";
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        testcommon::TempFolder dir;
        testcommon::TagObject tags;
        FillFullTagSet(tags);
        auto encode = [&] {
            const Open open = OpenEncode(mode, dir / "t", tags.get());
            if (open.status != EncodeOk)
                return 10 + open.status;
            if (Feed(mode, open.handle, 0.3) != EncodeOk)
                return 20;
            return AACPLUG_DeinitCompress(EncoderMode(mode), true, open.handle, nullptr, nullptr);
        };
        // A first run without a limit, in this process, gives the reference file. Its last 128
        // bytes begin with "TAG", the ID3v1 tag.
        ASSERT_EQ(encode(), EncodeOk);
        const std::vector<uint8_t> whole = ReadBytes(dir / "t.aac");
        ASSERT_GT(whole.size(), 128u);
        ASSERT_EQ(std::string(whole.end() - 128, whole.end() - 125), "TAG");
        const rlim_t audioEnd = whole.size() - 128;
        // Example: if the reference file is 5000 bytes, audioEnd is 4872. A room of 127 allows
        // 4999 bytes, one byte short of the tag, and only room 128 allows the whole file.
        for (rlim_t room = 0; room <= 128; ++room) {
            SCOPED_TRACE(room);
            // The older file is written again before every round, because a successful round
            // replaces it.
            std::ofstream(dir / "t.aac", std::ios::binary | std::ios::trunc) << older;
            const int code = InChildWithFileLimit([&] {
                LimitFileSize(audioEnd + room);
                return encode();
            });
            // In every round the working file is gone and only t.aac remains.
            EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"t.aac"});
            const std::vector<uint8_t> left = ReadBytes(dir / "t.aac");
            if (room < 128) {
                EXPECT_EQ(code, EncodeWriteError);
                EXPECT_TRUE(std::string(left.begin(), left.end()) == older);
            } else {
                EXPECT_EQ(code, EncodeOk);
                EXPECT_TRUE(left == whole);
            }
        }
    }
}

// A disk that is full when the close begins: the drained samples are the first writes
// lost, which ends the encode before the optimisation pass. (A disk that fills during the
// pass itself is in aacplug_lost_write_test.)
TEST(AacPlugFailures, FullDiskAtTheClose)
{
    // Modes 2 and 5 write MPEG-4 (".m4a") outputs.
    for (int mode : {2, 5}) {
        SCOPED_TRACE(mode);
        testcommon::TempFolder dir;
        const int code = InChildWithFileLimit([&] {
            testcommon::TagObject tags;
            FillFullTagSet(tags);
            const Open open = OpenEncode(mode, dir / "t", tags.get());
            if (open.status != EncodeOk)
                return 10 + open.status;
            if (Feed(mode, open.handle, 2.0) != EncodeOk)
                return 20;
            // Half the working file's current size: the file is already past the limit, so no
            // further byte can be written.
            LimitFileSize(fs::file_size(dir / "t.m4a.tmp") / 2);
            bool flag = true;
            RIPLREPLAYGAIN gain = {-1, 0.5};
            const int closed =
                AACPLUG_DeinitCompress(EncoderMode(mode), true, open.handle, &flag, &gain);
            return closed == EncodeWriteError ? 0 : 30 + closed;
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(FileNames(dir.path()).empty());
    }
}

// Mode 0: the ID3v2 tag with a 200000-byte cover is written by the open and cannot fit under the
// 50000-byte limit. The open itself answers EncodeWriteError, and an unfinished close of it
// answers EncodeOk.
TEST(AacPlugFailures, FullDiskWhileWritingTheId3v2Tag)
{
    // A cover larger than the file may grow: the tag cannot be written whole.
    testcommon::TempFolder dir;
    const int code = InChildWithFileLimit([&] {
        testcommon::TagObject tags;
        FillFullTagSet(tags);
        tags.Binary("Cover_Art", std::vector<uint8_t>(200000, 0x5A));
        LimitFileSize(50000);
        const Open open = OpenEncode(0, dir / "t", tags.get());
        if (open.status != EncodeWriteError)
            return 10 + open.status;
        const int closed =
            AACPLUG_DeinitCompress(EncoderMode(0), false, open.handle, nullptr, nullptr);
        return closed == EncodeOk ? 0 : 30 + closed;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(FileNames(dir.path()).empty());
}

TEST(AacPlugFailures, OpenThatFailedAfterCreatingItsFileIsNoEncode)
{
    // The ID3v2 tag is cut short by a file size limit that is lifted right after the open,
    // so that only the failed open, not the disk, can refuse the audio and the finish.
    testcommon::TempFolder dir;
    const int code = InChildWithFileLimit([&] {
        testcommon::TagObject tags;
        FillFullTagSet(tags);
        tags.Binary("Cover_Art", std::vector<uint8_t>(200000, 0x5A));
        // Reads the current limits, so that the hard limit can be kept.
        rlimit unlimited = {};
        getrlimit(RLIMIT_FSIZE, &unlimited);
        // Only the soft limit is lowered, and the hard limit stays as it was. This lets the next
        // setrlimit lift the soft limit again in the same process.
        rlimit limit = {50000, unlimited.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
        const Open open = OpenEncode(0, dir / "t", tags.get());
        setrlimit(RLIMIT_FSIZE, &unlimited);
        if (open.status != EncodeWriteError)
            return 10 + open.status;
        // With the limit lifted, the feed is still refused, because the open had failed.
        const int fed = Feed(0, open.handle, 0.5);
        if (fed != EncodeWriteError)
            return 20 + fed;
        const int closed =
            AACPLUG_DeinitCompress(EncoderMode(0), true, open.handle, nullptr, nullptr);
        // The finished close reports the file as not made (EncodeFileError), and nothing is left
        // behind.
        return closed == EncodeFileError ? 0 : 30 + closed;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(FileNames(dir.path()).empty());
}

// Modes 10, 11 and -1 lie outside the ten choices. Each open answers EncodeFileError, the feed
// EncodeWriteError and the unfinished close EncodeOk, and no file is written.
TEST(AacPlugFailures, ModesBeyondTheTenOpenNoOutput)
{
    testcommon::TempFolder dir;
    testcommon::TagObject tags;
    for (int mode : {10, 11, -1}) {
        const Open open = OpenEncode(mode, dir / "t", tags.get());
        EXPECT_EQ(open.status, EncodeFileError) << mode;
        EXPECT_EQ(Feed(mode, open.handle, 0.05), EncodeWriteError);
        EXPECT_EQ(AACPLUG_DeinitCompress(EncoderMode(mode), false, open.handle, nullptr, nullptr),
                  EncodeOk);
    }
    EXPECT_TRUE(FileNames(dir.path()).empty());
}

}  // namespace
