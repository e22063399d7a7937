// A disk that fills up while the close rewrites the temporary file into the final name,
// and one that fills and frees again while the samples are written. This test program
// stands between the MPEG-4 library and the C library's fwrite, so that once the encode
// reaches its close, every write into any file but the encode's own temporary one fails
// as on a full disk (ENOSPC), or the next write into the temporary file fails once.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/whole_file.h"
#include "lossplug_exports.h"
#include "lossplug_test_support.h"

using namespace lossplug_test;
namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t diskFullButForTheTemporaryFile = 0;
volatile sig_atomic_t failNextTemporaryWrite = 0;

bool WritesToTheTemporaryFile(FILE* stream)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fileno(stream));
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n < 0)
        return false;
    return std::string_view(target, size_t(n)).ends_with(".m4a.tmp");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) size_t fwrite(const void* data, size_t size,
                                                                size_t count, FILE* stream)
{
    using Fwrite = size_t (*)(const void*, size_t, size_t, FILE*);
    static const Fwrite real = reinterpret_cast<Fwrite>(dlsym(RTLD_NEXT, "fwrite"));
    if (diskFullButForTheTemporaryFile && size != 0 && count != 0 &&
        !WritesToTheTemporaryFile(stream)) {
        errno = ENOSPC;
        return 0;
    }
    if (failNextTemporaryWrite && size != 0 && count != 0 && WritesToTheTemporaryFile(stream)) {
        failNextTemporaryWrite = 0;
        errno = ENOSPC;
        return 0;
    }
    return real(data, size, count, stream);
}

namespace {

enum class DiskFull {
    DuringTheRewrite,  // the temporary file is closed whole; the final file cannot be written
    AtTheClose,        // no file may grow to the finished file's size any more
};

// Runs one encode of pcm in a child process and fills the disk just before the close;
// the close's result code, or -1 when the child did not get that far.
int EncodeOntoAFullDisk(const fs::path& base, const std::vector<uint8_t>& pcm, DiskFull when,
                        uintmax_t finalSize)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        std::wstring path = base.wstring();
        uint32_t format[5] = {20, 2, 2, 0, 16};
        unsigned long sampleFormat, channels, rate = 44100, bits;
        void* handle = nullptr;
        if (RIPL_InitCompress3(path.data(), format, &sampleFormat, &channels, &rate, &bits, nullptr,
                               &handle) != EncodeOk)
            _exit(100);
        std::vector<uint8_t> buffer = pcm;
        if (RIPL_Compress(buffer.data(), static_cast<unsigned long>(buffer.size()), handle) !=
            EncodeOk)
            _exit(101);
        if (when == DiskFull::DuringTheRewrite) {
            diskFullButForTheTemporaryFile = 1;
        } else {
            const rlimit limit{finalSize - 1, finalSize - 1};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        _exit(RIPL_DeinitCompress(true, handle));
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(LossplugFullDisk, FailsTheCloseAndLeavesNeitherTemporaryNorPartialFile)
{
    testcommon::TempFolder folder;
    const std::vector<uint8_t> pcm = MusicLikePcm(44100, 21);
    // The same encode on a disk with room tells how large the finished file is.
    const fs::path reference = folder.path() / "reference";
    ASSERT_EQ(RunEncode(reference, pcm, {}, nullptr).deinit, EncodeOk);
    const uintmax_t finalSize = fs::file_size(reference.string() + ".m4a");
    fs::remove(reference.string() + ".m4a");

    for (DiskFull when : {DiskFull::DuringTheRewrite, DiskFull::AtTheClose}) {
        SCOPED_TRACE(when == DiskFull::DuringTheRewrite ? "during the rewrite" : "at the close");
        EXPECT_EQ(EncodeOntoAFullDisk(folder.path() / "full", pcm, when, finalSize),
                  EncodeFileError);
        EXPECT_TRUE(folder.Listing().empty());
    }
}

namespace {

const std::string OlderFile = "an older encode of this track";

struct Encode {
    void* handle = nullptr;
    int open = -1;

    explicit Encode(const fs::path& base)
    {
        std::wstring path = base.wstring();
        uint32_t format[5] = {20, 2, 2, 0, 16};
        unsigned long sampleFormat, channels, rate = 44100, bits;
        open = RIPL_InitCompress3(path.data(), format, &sampleFormat, &channels, &rate, &bits,
                                  nullptr, &handle);
    }
    int Feed(std::vector<uint8_t> pcm)
    {
        return RIPL_Compress(pcm.data(), static_cast<unsigned long>(pcm.size()), handle);
    }
};

}  // namespace

TEST(LossplugLostWrite, FailedSampleWriteEndsTheEncodeAndKeepsTheOlderFile)
{
    testcommon::TempFolder folder;
    std::ofstream(folder.path() / "t.m4a", std::ios::binary) << OlderFile;
    for (bool hostListens : {true, false}) {
        SCOPED_TRACE(hostListens ? "abandoned by the host" : "finished by the host all the same");
        Encode encode(folder.path() / "t");
        ASSERT_EQ(encode.open, EncodeOk);
        ASSERT_EQ(encode.Feed(MusicLikePcm(20000, 2)), EncodeOk);
        failNextTemporaryWrite = 1;
        // Ten blocks: the first fails, the nine after it would be written well.
        EXPECT_EQ(encode.Feed(MusicLikePcm(40960, 3)), EncodeWriteError);
        EXPECT_EQ(failNextTemporaryWrite, 0);
        if (hostListens) {
            EXPECT_EQ(RIPL_DeinitCompress(false, encode.handle), EncodeOk);
        } else {
            EXPECT_EQ(encode.Feed(MusicLikePcm(20000, 4)), EncodeWriteError);
            EXPECT_EQ(RIPL_DeinitCompress(true, encode.handle), EncodeWriteError);
        }
        EXPECT_EQ(folder.Listing(), std::vector<std::string>{"t.m4a"});
        EXPECT_TRUE(testcommon::ReadText(folder.path() / "t.m4a") == OlderFile);
    }
}

TEST(LossplugLostWrite, FailedWriteOfTheLastBlockEndsTheEncode)
{
    testcommon::TempFolder folder;
    std::ofstream(folder.path() / "t.m4a", std::ios::binary) << OlderFile;
    Encode encode(folder.path() / "t");
    ASSERT_EQ(encode.open, EncodeOk);
    ASSERT_EQ(encode.Feed(MusicLikePcm(10000, 5)), EncodeOk);
    failNextTemporaryWrite = 1;
    EXPECT_EQ(RIPL_DeinitCompress(true, encode.handle), EncodeWriteError);
    EXPECT_EQ(failNextTemporaryWrite, 0);
    EXPECT_EQ(folder.Listing(), std::vector<std::string>{"t.m4a"});
    EXPECT_TRUE(testcommon::ReadText(folder.path() / "t.m4a") == OlderFile);
}
