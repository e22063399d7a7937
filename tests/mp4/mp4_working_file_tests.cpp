// A file of MP4CreateEx is its writer's alone from its creation until MP4RemoveFile, through
// MP4Close and MP4Optimize: another process (or another create in this one) is refused
// meanwhile; a killed writer's leftover and links at the name are removed, links never
// followed; where the file system keeps no locks files are written without the hold; the
// optimised file reaches the disk before it takes the final name.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/other_process.h"
#include "common/refused_calls.h"
#include "mp4.h"
#include "mp4_optimize.h"
#include "common/temp_folder.h"
#include "mp4_test_support.h"

namespace {

using testcommon::HeldByAnother;
using testcommon::InChild;

namespace fs = std::filesystem;

const std::vector<uint8_t> OlderFile = {'o', 'l', 'd', 'e', 'r'};

// A short track; false when the library refused any step.
bool WriteTrack(MP4FileHandle file)
{
    MP4TrackId track = MP4AddAudioTrack(file, 44100, 1024);
    const uint8_t frame[64] = {1, 2, 3};
    bool written = track != MP4_INVALID_TRACK_ID;
    for (int i = 0; i < 20 && written; ++i)
        written = MP4WriteSample(file, track, frame, sizeof frame);
    return written;
}

std::vector<std::string> FolderEntries(const testcommon::TempFolder& dir)
{
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}


// A writer in a process of its own, one step at a time: it creates the file, closes it,
// optimises it into the final name and removes it, telling the test after each step and
// waiting for it before the next.
class StepWriter {
public:
    StepWriter(const std::string& name, const std::string& final)
    {
        if (pipe(toChild_) != 0 || pipe(fromChild_) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            MP4FileHandle file = MP4CreateEx(name.c_str());
            if (!Tell(file && WriteTrack(file) ? 'o' : 'x'))
                _exit(1);
            MP4Close(file);
            if (!Tell('c') || !Tell(MP4Optimize(name.c_str(), final.c_str()) ? 'p' : 'x'))
                _exit(1);
            Tell(MP4RemoveFile(name.c_str()) ? 'r' : 'x');
            _exit(0);
        }
    }
    ~StepWriter()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {toChild_[0], toChild_[1], fromChild_[0], fromChild_[1]})
            if (fd >= 0)
                close(fd);
    }
    // Lets the writer take its next step (the first one it takes at once) and answers
    // what it reports of it; the writer then waits until the next call.
    char Step()
    {
        const char go = 'g';
        char report = '?';
        if (started_ && write(toChild_[1], &go, 1) != 1)
            return '?';
        started_ = true;
        if (read(fromChild_[0], &report, 1) != 1)
            return '?';
        return report;
    }

private:
    // In the child: reports a step, then waits to be let go on.
    bool Tell(char report)
    {
        char go = 0;
        return write(fromChild_[1], &report, 1) == 1 && read(toChild_[0], &go, 1) == 1;
    }
    bool started_ = false;
    pid_t pid_ = -1;
    int toChild_[2] = {-1, -1};
    int fromChild_[2] = {-1, -1};
};

TEST(Mp4WorkingFile, HeldFromItsCreationUntilItIsRemoved)
{
    testcommon::TempFolder dir;
    const std::string name = (dir / "t.m4a.tmp").string(), final = (dir / "t.m4a").string();
    WriteAll(final, OlderFile);
    StepWriter writer(name, final);
    const struct {
        char report;
        const char* step;
    } steps[] = {{'o', "created"}, {'c', "closed"}, {'p', "optimised"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        ASSERT_EQ(writer.Step(), step.report);
        const std::vector<uint8_t> bytes = ReadBytes(name);
        EXPECT_TRUE(HeldByAnother(name));
        // Neither a create of the same name nor a removal takes it from its writer.
        EXPECT_EQ(MP4CreateEx(name.c_str()), MP4_INVALID_FILE_HANDLE);
        EXPECT_FALSE(MP4RemoveFile(name.c_str()));
        EXPECT_EQ(ReadBytes(name), bytes);
        EXPECT_EQ(ReadBytes(final) == OlderFile, step.report != 'p');
    }
    ASSERT_EQ(writer.Step(), 'r');
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"t.m4a"});
    EXPECT_EQ(TopLevelTypes(ReadBytes(final)), (std::vector<std::string>{"ftyp", "moov", "mdat"}));

    MP4FileHandle next = MP4CreateEx(name.c_str());
    ASSERT_NE(next, MP4_INVALID_FILE_HANDLE);
    MP4Close(next);
    EXPECT_TRUE(MP4RemoveFile(name.c_str()));
}

// Two creates of one name in this process are kept apart as well.
TEST(Mp4WorkingFile, ThisProcessHoldsItsClosedFileToo)
{
    testcommon::TempFolder dir;
    const std::string name = (dir / "t.m4a.tmp").string();
    MP4FileHandle first = MP4CreateEx(name.c_str());
    ASSERT_NE(first, MP4_INVALID_FILE_HANDLE);
    ASSERT_TRUE(WriteTrack(first));
    EXPECT_EQ(MP4CreateEx(name.c_str()), MP4_INVALID_FILE_HANDLE);
    MP4Close(first);
    const std::vector<uint8_t> written = ReadBytes(name);
    EXPECT_EQ(MP4CreateEx(name.c_str()), MP4_INVALID_FILE_HANDLE);
    EXPECT_EQ(ReadBytes(name), written);
    EXPECT_TRUE(MP4RemoveFile(name.c_str()));
    EXPECT_FALSE(fs::exists(name));
    EXPECT_FALSE(MP4RemoveFile(name.c_str()));

    // A file this process did not make is not its to remove.
    WriteAll(name, OlderFile);
    EXPECT_FALSE(MP4RemoveFile(name.c_str()));
    EXPECT_EQ(ReadBytes(name), OlderFile);
    EXPECT_FALSE(MP4RemoveFile(nullptr));
}

TEST(Mp4WorkingFile, KilledWritersLeftoverIsReplaced)
{
    testcommon::TempFolder dir;
    const std::string name = (dir / "t.m4a.tmp").string();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        MP4FileHandle file = MP4CreateEx(name.c_str());
        const char report = file && WriteTrack(file) ? 'y' : 'n';
        if (write(ready[1], &report, 1) == 1)
            pause();
        _exit(1);
    }
    char report = 0;
    ASSERT_EQ(read(ready[0], &report, 1), 1);
    ASSERT_EQ(report, 'y');
    EXPECT_EQ(MP4CreateEx(name.c_str()), MP4_INVALID_FILE_HANDLE);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    close(ready[0]);
    close(ready[1]);

    MP4FileHandle file = MP4CreateEx(name.c_str());
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
    ASSERT_TRUE(WriteTrack(file));
    MP4Close(file);
    EXPECT_EQ(TopLevelTypes(ReadBytes(name)),
              (std::vector<std::string>{"ftyp", "free", "mdat", "moov"}));
    EXPECT_TRUE(MP4RemoveFile(name.c_str()));
}

// A link at the working name, or at one of the optimisation pass's names, is removed as a
// link: nothing is written through it.
TEST(Mp4WorkingFile, LinksAreRemovedNotFollowed)
{
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling links" : "links to files outside");
        testcommon::TempFolder dir, outside;
        const std::string name = (dir / "t.m4a.tmp").string(), final = (dir / "t.m4a").string();
        const std::string target = (outside / "working").string(), passTarget = (outside / "pass").string();
        if (!dangling) {
            WriteAll(target, OlderFile);
            WriteAll(passTarget, OlderFile);
        }
        fs::create_symlink(target, name);
        fs::create_symlink(passTarget, MP4OptimizeTempName(final, 0));

        MP4FileHandle file = MP4CreateEx(name.c_str());
        ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
        ASSERT_TRUE(WriteTrack(file));
        MP4Close(file);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
        ASSERT_TRUE(MP4Optimize(name.c_str(), final.c_str()));
        EXPECT_TRUE(MP4RemoveFile(name.c_str()));

        EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"t.m4a"});
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(final)));
        if (dangling) {
            EXPECT_FALSE(fs::exists(target));
            EXPECT_FALSE(fs::exists(passTarget));
        } else {
            EXPECT_EQ(ReadBytes(target), OlderFile);
            EXPECT_EQ(ReadBytes(passTarget), OlderFile);
        }
    }
}

// Where flock is refused the file is written without the hold: a leftover working file is
// replaced, but the pass leaves a leftover of its own whose owner it cannot tell.
// A whole file written, closed and optimised into final in a child process whose flock
// answers error, as on a file system without locks: 0, or the step that failed.
int WriteWithoutLocks(const std::string& name, const std::string& final, int error)
{
    return InChild([&] {
        if (!testcommon::RefuseSystemCall("flock", error))
            return 1;
        MP4FileHandle file = MP4CreateEx(name.c_str());
        if (!file || !WriteTrack(file))
            return 2;
        MP4Close(file);
        if (!MP4Optimize(name.c_str(), final.c_str()))
            return 3;
        return MP4RemoveFile(name.c_str()) ? 0 : 4;
    });
}

TEST(Mp4WorkingFile, FileSystemsWithoutLocks)
{
    for (const int error : {ENOLCK, EOPNOTSUPP, ENOSYS}) {
        SCOPED_TRACE(error);
        testcommon::TempFolder dir;
        const std::string name = (dir / "t.m4a.tmp").string(), final = (dir / "t.m4a").string();
        const std::string passLeftover = MP4OptimizeTempName(final, 0);
        WriteAll(name, OlderFile);
        WriteAll(passLeftover, OlderFile);
        EXPECT_EQ(WriteWithoutLocks(name, final, error), 0);
        EXPECT_EQ(FolderEntries(dir),
                  (std::vector<std::string>{fs::path(passLeftover).filename().string(), "t.m4a"}));
        EXPECT_EQ(ReadBytes(passLeftover), OlderFile);
        EXPECT_EQ(TopLevelTypes(ReadBytes(final)),
                  (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    }
}

// Without locks leftovers at all eight of the pass's names stay (their owners cannot be
// told), and still every run optimises: it takes a name of its own beside them, which it
// renames to the final name, so nothing more is left.
TEST(Mp4WorkingFile, WithoutLocksLeftoversNeverUseUpTheName)
{
    testcommon::TempFolder dir;
    const std::string name = (dir / "t.m4a.tmp").string(), final = (dir / "t.m4a").string();
    std::vector<std::string> expected = {"t.m4a"};
    for (unsigned attempt = 0; attempt < MP4OptimizeTempNames; ++attempt) {
        WriteAll(MP4OptimizeTempName(final, attempt), OlderFile);
        expected.push_back(fs::path(MP4OptimizeTempName(final, attempt)).filename().string());
    }
    std::sort(expected.begin(), expected.end());
    for (const int error : {ENOLCK, EOPNOTSUPP, ENOSYS}) {
        SCOPED_TRACE(error);
        EXPECT_EQ(WriteWithoutLocks(name, final, error), 0);
        EXPECT_EQ(FolderEntries(dir), expected);
        EXPECT_EQ(ReadBytes(MP4OptimizeTempName(final, 7)), OlderFile);
        EXPECT_EQ(TopLevelTypes(ReadBytes(final)),
                  (std::vector<std::string>{"ftyp", "moov", "mdat"}));
        fs::remove(final);
    }
}

// The optimised file is on the disk before it takes the final name: when it cannot be
// written through, the pass fails and the older file stays.
TEST(Mp4WorkingFile, OptimisedFileReachesTheDiskBeforeItsName)
{
    testcommon::TempFolder dir;
    const std::string name = (dir / "t.m4a.tmp").string(), final = (dir / "t.m4a").string();
    WriteAll(final, OlderFile);
    const int failedStep = InChild([&] {
        if (!testcommon::RefuseSystemCall("fsync", EIO))
            return 1;
        MP4FileHandle file = MP4CreateEx(name.c_str());
        if (!file || !WriteTrack(file))
            return 2;
        MP4Close(file);
        if (MP4Optimize(name.c_str(), final.c_str()))
            return 3;
        return MP4RemoveFile(name.c_str()) ? 0 : 4;
    });
    EXPECT_EQ(failedStep, 0);
    EXPECT_EQ(ReadBytes(final), OlderFile);
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"t.m4a"});
}

}  // namespace
