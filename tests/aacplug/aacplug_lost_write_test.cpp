// One MPEG-4 sample write that fails while later ones succeed (a disk that fills and frees
// again) must end the encode: the file would otherwise lack frames and still count as good.
// This test program stands between the MPEG-4 library and the C library's fwrite, so that
// the next write into the encode's temporary file fails once with ENOSPC, or every write
// into any other file fails; before the C library's write, so that the disk can fill while
// tagforge appends the ID3v1 tag to the ".aac" working file; and before the C library's
// unlink, so that a copy of the temporary file can be kept as it was when the encode
// deleted it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "test_support.h"

namespace {

volatile int failNextTemporaryWrite = 0;
volatile int diskFullButForTheTemporaryFile = 0;
// The encode's temporary file, as the system names it.
std::string temporaryFile;
// Where a copy of the temporary file goes as it is deleted, under the name the plug-in
// deletes it by; nothing is kept while empty.
std::string keptCopy;
std::string deletedName;

// Bytes that still fit on the disk for appends to the temporary file; -1: no limit.
volatile long appendRoom = -1;

bool NamesTheTemporaryFile(int fd)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 && std::string_view(target, std::size_t(n)) == temporaryFile;
}

bool WritesToTheTemporaryFile(FILE* stream)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fileno(stream));
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 && std::string_view(target, std::size_t(n)) == temporaryFile;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) size_t fwrite(const void* data, size_t size,
                                                                size_t count, FILE* stream)
{
    using Fwrite = size_t (*)(const void*, size_t, size_t, FILE*);
    static const Fwrite real = reinterpret_cast<Fwrite>(dlsym(RTLD_NEXT, "fwrite"));
    if (failNextTemporaryWrite && size != 0 && count != 0 && WritesToTheTemporaryFile(stream)) {
        failNextTemporaryWrite = 0;
        errno = ENOSPC;
        return 0;
    }
    if (diskFullButForTheTemporaryFile && size != 0 && count != 0 &&
        !WritesToTheTemporaryFile(stream)) {
        errno = ENOSPC;
        return 0;
    }
    return real(data, size, count, stream);
}

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data,
                                                                size_t count)
{
    using Write = ssize_t (*)(int, const void*, size_t);
    static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    if (appendRoom >= 0 && count != 0 && (fcntl(fd, F_GETFL) & O_APPEND) != 0 &&
        NamesTheTemporaryFile(fd)) {
        // What fits is written, as on a disk that fills; then nothing more.
        if (appendRoom == 0) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t written = real(fd, data, std::min<size_t>(count, size_t(appendRoom)));
        if (written > 0)
            appendRoom = appendRoom - written;
        return written;
    }
    return real(fd, data, count);
}

extern "C" __attribute__((visibility("default"))) int unlink(const char* path)
{
    using Unlink = int (*)(const char*);
    static const Unlink real = reinterpret_cast<Unlink>(dlsym(RTLD_NEXT, "unlink"));
    if (!keptCopy.empty() && path != nullptr && deletedName == path) {
        std::error_code ignored;
        std::filesystem::copy_file(path, keptCopy,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    return real(path);
}

namespace {

namespace fs = std::filesystem;
using namespace aactest;

const std::string OlderFile = "an older encode of this track";

struct Encode {
    EncoderMode mode;
    void* handle = nullptr;

    Encode(int m, const fs::path& base, ID3Helper* tags) : mode(EncoderMode(m))
    {
        RIPLDRIVER* driver = nullptr;
        AACPLUG_Initialize(mode, &driver);
        const std::string extension(driver->extension, driver->extension + 4);
        temporaryFile = fs::canonical(base.parent_path()).string() + "/" +
                        base.filename().string() + extension + ".tmp";
        deletedName = base.string() + extension + ".tmp";
        AacFormat format;
        FillDefaultAacFormat(mode, &format);
        unsigned long sampleFormat = 0, channels = 2, rate = 44100, bits = 0;
        std::wstring path = Wide(base);
        open = AACPLUG_InitCompress3(mode, path.data(), &format, &sampleFormat, &channels, &rate,
                                     &bits, tags, &handle);
    }
    int Feed(double seconds)
    {
        std::vector<float> pcm = Sine(44100, 2, seconds, 440);
        return AACPLUG_Compress(mode, pcm.data(), pcm.size() * sizeof(float), handle);
    }
    int Close(bool finished)
    {
        bool flag = true;
        RIPLREPLAYGAIN gain = {-3.0f, 0.5f};
        return Close(finished, &flag, &gain);
    }
    int Close(bool finished, bool* flag, RIPLREPLAYGAIN* gain)
    {
        return AACPLUG_DeinitCompress(mode, finished, handle, flag, gain);
    }
    int open = -1;
};

// The folder holds the older file of the final name, as it was, and nothing else.
void ExpectOnlyTheOlderFile(const testcommon::TempFolder& dir, const std::string& final)
{
    EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{final});
    EXPECT_TRUE(ReadText(dir / final) == OlderFile);
}

TEST(AacPlugLostWrite, FailedSampleWriteEndsTheEncodeAndKeepsTheOlderFile)
{
    for (int mode : {2, 5, 7}) {
        SCOPED_TRACE(mode);
        testcommon::TempFolder dir;
        const std::string final = mode == 7 ? "t.m4b" : "t.m4a";
        std::ofstream(dir / final, std::ios::binary) << OlderFile;
        testcommon::TagObject tags;
        FillFullTagSet(tags);
        Encode encode(mode, dir / "t", tags.get());
        ASSERT_EQ(encode.open, EncodeOk);
        ASSERT_EQ(encode.Feed(0.5), EncodeOk);
        failNextTemporaryWrite = 1;
        // Later frames of the same call would be written well; the call still fails.
        EXPECT_EQ(encode.Feed(0.5), EncodeWriteError);
        EXPECT_EQ(failNextTemporaryWrite, 0);
        // A host that does not listen gets no file missing frames either.
        EXPECT_EQ(encode.Feed(0.5), EncodeWriteError);
        EXPECT_EQ(encode.Close(true), EncodeWriteError);
        ExpectOnlyTheOlderFile(dir, final);
    }
}

TEST(AacPlugLostWrite, FailedWriteWhileDrainingEndsTheEncode)
{
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        testcommon::TempFolder dir;
        std::ofstream(dir / "t.m4a", std::ios::binary) << OlderFile;
        testcommon::TagObject tags;
        Encode encode(mode, dir / "t", tags.get());
        ASSERT_EQ(encode.open, EncodeOk);
        ASSERT_EQ(encode.Feed(1.0), EncodeOk);
        failNextTemporaryWrite = 1;
        EXPECT_EQ(encode.Close(true), EncodeWriteError);
        EXPECT_EQ(failNextTemporaryWrite, 0);
        ExpectOnlyTheOlderFile(dir, "t.m4a");
    }
}

TEST(AacPlugLostWrite, TheCloseStillEndsTheHostsGainRecordAsAnyClose)
{
    // The file is deleted, but the host's record ends as after any close: the flag
    // cleared and, in the Dolby Pulse choices, the gain rounded and handed to Dolby's
    // metadata library, whose box (like the items) went into the file before it was deleted.
    for (int mode : {2, 4, 5}) {
        SCOPED_TRACE(mode);
        const bool pulse = mode == 4 || mode == 5;
        testcommon::TempFolder dir;
        testcommon::TempFolder keep;
        std::ofstream(dir / "t.m4a", std::ios::binary) << OlderFile;
        testcommon::TagObject tags;
        Encode encode(mode, dir / "t", tags.get());
        ASSERT_EQ(encode.open, EncodeOk);
        ASSERT_EQ(encode.Feed(0.5), EncodeOk);
        failNextTemporaryWrite = 1;
        EXPECT_EQ(encode.Feed(0.5), EncodeWriteError);

        bool flag = true;
        RIPLREPLAYGAIN gain = {-3.004f, 0.5f};
        keptCopy = (keep / "deleted.m4a").string();
        const int closed = encode.Close(true, &flag, &gain);
        keptCopy.clear();
        EXPECT_EQ(closed, EncodeWriteError);
        ExpectOnlyTheOlderFile(dir, "t.m4a");
        EXPECT_FALSE(flag);
        const float rounded = pulse ? ReplayGain_RoundAndLimit(-3.004f) : -3.004f;
        EXPECT_EQ(gain.trackGain, rounded);
        EXPECT_EQ(gain.trackPeak, 0.5f);

        const std::vector<uint8_t> deleted = ReadBytes(keep / "deleted.m4a");
        const std::vector<testcommon::Box> boxes = testcommon::ParseBoxes(deleted);
        const testcommon::Box* ilst = testcommon::FindBox(boxes, "moov.udta.meta.ilst");
        ASSERT_NE(ilst, nullptr);
        ASSERT_EQ(ilst->children.size(), 3u);  // the three ReplayGain items
        for (const testcommon::Box& item : ilst->children) {
            EXPECT_EQ(item.type, "----");
        }
        const testcommon::Box* uuid = testcommon::FindBox(boxes, "moov.udta.uuid");
        EXPECT_EQ(uuid != nullptr, pulse);
        if (uuid) {
            // The metadata library's record: version, five configuration words, the delay,
            // then the gain and the peak.
            EXPECT_EQ(testcommon::ReadU32(deleted, uuid->payload + 25), std::bit_cast<uint32_t>(rounded));
            EXPECT_EQ(testcommon::ReadU32(deleted, uuid->payload + 29), std::bit_cast<uint32_t>(0.5f));
        }
    }
}

TEST(AacPlugLostWrite, AbandonedAfterAFailedWriteLeavesTheOlderFile)
{
    testcommon::TempFolder dir;
    std::ofstream(dir / "t.m4a", std::ios::binary) << OlderFile;
    testcommon::TagObject tags;
    Encode encode(2, dir / "t", tags.get());
    ASSERT_EQ(encode.open, EncodeOk);
    failNextTemporaryWrite = 1;
    EXPECT_EQ(encode.Feed(1.0), EncodeWriteError);
    // What the host does after a failed compress call.
    EXPECT_EQ(encode.Close(false), EncodeOk);
    ExpectOnlyTheOlderFile(dir, "t.m4a");
}

TEST(AacPlugLostWrite, FullDiskDuringTheOptimisationPass)
{
    // The temporary file is written whole; the final one cannot be.
    for (int mode : {2, 5}) {
        SCOPED_TRACE(mode);
        testcommon::TempFolder dir;
        std::ofstream(dir / "t.m4a", std::ios::binary) << OlderFile;
        testcommon::TagObject tags;
        FillFullTagSet(tags);
        Encode encode(mode, dir / "t", tags.get());
        ASSERT_EQ(encode.open, EncodeOk);
        ASSERT_EQ(encode.Feed(2.0), EncodeOk);
        diskFullButForTheTemporaryFile = 1;
        const int closed = encode.Close(true);
        diskFullButForTheTemporaryFile = 0;
        EXPECT_EQ(closed, EncodeFileError);
        ExpectOnlyTheOlderFile(dir, "t.m4a");
    }
}

TEST(AacPlugLostWrite, FullDiskWhileTheId3v1TagIsAppended)
{
    for (long room : {0L, 100L}) {
        SCOPED_TRACE(room);
        testcommon::TempFolder dir;
        std::ofstream(dir / "t.aac", std::ios::binary) << OlderFile;
        testcommon::TagObject tags;
        FillFullTagSet(tags);
        Encode encode(0, dir / "t", tags.get());
        ASSERT_EQ(encode.open, EncodeOk);
        ASSERT_EQ(encode.Feed(0.5), EncodeOk);
        appendRoom = room;
        const int closed = encode.Close(true);
        appendRoom = -1;
        EXPECT_EQ(closed, EncodeWriteError);
        ExpectOnlyTheOlderFile(dir, "t.aac");
    }
}

}  // namespace
