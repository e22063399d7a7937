// Writes that fail part-way (a full disk, simulated by a file size limit) are
// reported as failures and leave no partial file under the final name.
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mp4.h"
#include "mp4_test_support.h"

namespace {

// Runs `body` in a child process whose files may not grow past `limit` bytes;
// returns the child's exit status.
template <typename Body>
int WithFileSizeLimit(rlim_t limit, Body body)
{
    pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{limit, limit};
        setrlimit(RLIMIT_FSIZE, &small);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteTrack(const std::string& path, int samples)
{
    MP4FileHandle file = MP4CreateEx(path.c_str());
    MP4TrackId track = MP4AddAudioTrack(file, 44100, 1024);
    std::vector<uint8_t> frame(400, 0x33);
    for (int i = 0; i < samples; ++i)
        MP4WriteSample(file, track, frame.data(), 300 + i % 100);
    MP4SetMetadataName(file, "name");
    MP4Close(file);
}

TEST(WriteFailure, OptimizeOnAFullDiskFailsAndCleansUp)
{
    testcommon::TempFolder dir;
    std::string temp = (dir / "big.m4a.tmp").string(), final = (dir / "big.m4a").string();
    WriteTrack(temp, 1000);  // about 350 KB
    WriteAll(final, Bytes({7, 7, 7}));
    int status = WithFileSizeLimit(
        100 * 1024, [&] { return MP4Optimize(temp.c_str(), final.c_str()) ? 1 : 0; });
    EXPECT_EQ(status, 0) << "MP4Optimize reported success on a full disk";
    EXPECT_EQ(ReadBytes(final), Bytes({7, 7, 7}));
    size_t files = 0;
    for (auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(final).parent_path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u);
    // With room enough the same call succeeds.
    EXPECT_TRUE(MP4Optimize(temp.c_str(), final.c_str()));
}

TEST(WriteFailure, CloseOnAFullDiskLeavesAFileTheOptimizerRefuses)
{
    testcommon::TempFolder dir;
    std::string temp = (dir / "cut.m4a.tmp").string(), final = (dir / "cut.m4a").string();
    int status = WithFileSizeLimit(100 * 1024, [&] {
        WriteTrack(temp, 1000);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(MP4Optimize(temp.c_str(), final.c_str()));
    EXPECT_FALSE(std::filesystem::exists(final));
}

}  // namespace
