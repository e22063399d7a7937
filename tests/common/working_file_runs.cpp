/*
 * Checks how the host's encode treats its working file, the final name plus ".tmp". Each check
 * builds a Layout in a fresh TempFolder and makes sine WAVs with ffmpeg. It then plants something
 * at the working name, or stops or kills a concurrent encode, or refuses flock or fsync through
 * refuse_call, and runs the host through Run. The results are judged by the names left in the
 * output folder, by whether the older final file's bytes survive, and by ffprobe's duration, which
 * tells the long input from the short one.
 */
#include "working_file_runs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "child_process.h"
#include "command.h"
#include "other_process.h"
#include "refused_calls.h"
#include "temp_folder.h"
#include "whole_file.h"

namespace testcommon {
namespace {

namespace fs = std::filesystem;

// Long enough that the first encode is still writing when the test stops it.
constexpr double LongSeconds = 120.0;
// Durations are compared within 0.5 seconds, so 2 against 120 shows which input's audio reached
// the final name.
constexpr double ShortSeconds = 2.0;
// Not audio: byte equality with it shows that the final name was left untouched.
const std::string OlderFile = "an older encode of this track, byte for byte";

// Makes a 44.1 kHz sine as two-channel 16-bit PCM; -y overwrites any earlier file.
void MakeSineWav(const fs::path& file, double seconds, int hz)
{
    const CommandResult made =
        RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=f=" + std::to_string(hz) +
                   ":r=44100:d=" + std::to_string(seconds) + "' -ac 2 -c:a pcm_s16le " +
                   Quote(file) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
}

// ffprobe's duration of the file in seconds; -1 when it cannot read it.
double ProbeDuration(const fs::path& file)
{
    const CommandResult probe = RunCommand(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(file) + " 2>&1");
    if (probe.status != 0)
        return -1;
    // csv=p=0 prints only the number; output that does not start with one, such as an error
    // message, also gives -1.
    try {
        return std::stod(probe.output);
    } catch (const std::exception&) {
        return -1;
    }
}

void WriteText(const fs::path& file, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next step.
    std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::string> Names(const fs::path& folder)
{
    // Lists only the folder's own entries, not those below them, sorted so they compare with the
    // expected vectors.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One check's folder: the WAV inputs and the settings beside "out", where the encodes write
// out/t plus the extension.
struct Layout {
    // With extension ".aac", finalName is out/t.aac and working is out/t.aac.tmp.
    explicit Layout(const EncoderChoice& choice)
        : out(dir / "out"),
          base(out / "t"),
          finalName(base.string() + choice.extension),
          working(finalName.string() + ".tmp")
    {
        fs::create_directory(out);
    }
    std::vector<std::string> OnlyTheFinalFile() const { return {finalName.filename().string()}; }
    // dir must be declared before the paths, since members are built in declaration order and out
    // is made from dir.
    TempFolder dir;
    fs::path out, base, finalName, working;
};

// Under AddressSanitizer, the runtime's dynamic-TLS guess (GCC 12's) can take a block of
// the unloaded plug-in for an old glibc's and crash LeakSanitizer at the host's exit, by
// chance of the addresses; leaks are still found without it.
std::string EncodeCommand(const EncoderChoice& choice, const Layout& at, const fs::path& wav)
{
    // Each check has its own XDG_CONFIG_HOME under dir; choice.options is spliced in unquoted.
    return "env ASAN_OPTIONS=\"intercept_tls_get_addr=0:$ASAN_OPTIONS\" XDG_CONFIG_HOME=" +
           Quote(at.dir / "config") + " " + Quote(choice.riplhost) + " encode " + Quote(wav) + " " +
           choice.options + " -o " + Quote(at.base);
}

// Runs the command to its end. A sanitizer report fails the test whatever the exit status.
CommandResult Run(const std::string& command)
{
    // Stderr is merged into the output so that sanitizer reports are seen.
    const CommandResult run = RunCommand(command + " 2>&1");
    ExpectNoSanitizerReport(run.output);
    return run;
}

// What stands at a path, told as a test compares it: a file's bytes and its count of names,
// a link's target, or the kind of anything else.
std::string Describe(const fs::path& path)
{
    struct stat info;
    // lstat describes a link itself instead of what it points to.
    if (lstat(path.c_str(), &info) != 0)
        return "nothing";
    if (S_ISLNK(info.st_mode))
        return "link to " + fs::read_symlink(path).string();
    // The name count shows hard links: a file outside with the working name linked to it reads
    // "file of 2 names" until the encode removes that name.
    if (S_ISREG(info.st_mode))
        return "file of " + std::to_string(info.st_nlink) + " names: " + ReadText(path);
    if (S_ISDIR(info.st_mode))
        return "folder";
    if (S_ISFIFO(info.st_mode))
        return "FIFO";
    return S_ISSOCK(info.st_mode) ? "socket" : "something else";
}

// Everything below folder, each entry described, leaving out the subfolder skip.
std::map<std::string, std::string> Snapshot(const fs::path& folder, const fs::path& skip = {})
{
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        // skip itself is left out, and disable_recursion_pending keeps the iterator from entering
        // it.
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        entries[fs::relative(it->path(), folder).string()] = Describe(it->path());
    }
    return entries;
}

// A file held as a running encode in another process holds its working file.
class HeldFile {
public:
    explicit HeldFile(const fs::path& path)
    {
        WriteText(path, "another encode's audio");
        // Read access is enough for flock; the exclusive lock lasts until the destructor closes
        // the descriptor.
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_TRUE(fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0);
    }
    ~HeldFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

private:
    int fd_ = -1;
};

// The names in folder that the optimise pass gives its temporary files.
std::vector<std::string> OptimisePassNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const std::string& name : Names(folder)) {
        // Requires the prefix ".mp4-" and the suffix ".tmp" with at least one character between
        // them: ".mp4-.tmp" is 9 long and is left out, while ".mp4-x.tmp" counts.
        if (name.rfind(".mp4-", 0) == 0 && name.size() > 9 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0)
            names.push_back(name);
    }
    return names;
}

}  // namespace

// A second encode to the same name while the first holds its working file must fail and touch
// neither the older final file nor the first encode's bytes.
void CheckSecondEncodeOfOneNameIsRefused(const EncoderChoice& choice)
{
    Layout at(choice);
    const fs::path first = at.dir / "first.wav", second = at.dir / "second.wav";
    MakeSineWav(first, LongSeconds, 440);
    MakeSineWav(second, ShortSeconds, 1000);
    WriteText(at.finalName, OlderFile);

    ChildProcess writer =
        ChildProcess::Shell(EncodeCommand(choice, at, first), at.dir / "first.log");
    ASSERT_TRUE(writer.WaitForBytes(at.working, 8192))
        << "the first encode ended before the second could start: " << writer.Output();
    // Stopped, the first encode is an encode in the middle of its work for as long as the
    // second one runs.
    writer.Signal(SIGSTOP);
    // The bytes are read while the writer is stopped, so any change seen later is the second
    // encode's.
    const std::string written = ReadText(at.working);
    EXPECT_TRUE(HeldByAnother(at.working));

    const CommandResult refused = Run(EncodeCommand(choice, at, second));
    EXPECT_NE(refused.status, 0) << refused.output;
    EXPECT_TRUE(ReadText(at.finalName) == OlderFile);
    EXPECT_TRUE(ReadText(at.working) == written) << "the first encode's file was touched";

    // Once resumed, the first encode must finish normally and leave only its own 120-second file.
    writer.Signal(SIGCONT);
    EXPECT_EQ(writer.Wait(), 0) << writer.Output();
    EXPECT_EQ(Names(at.out), at.OnlyTheFinalFile());
    // The first encode's audio, not the second's.
    EXPECT_NEAR(ProbeDuration(at.finalName), LongSeconds, 0.5);
}

// A working file left by a killed encode holds no lock, and the next encode must replace it and
// finish.
void CheckKilledEncodesLeftoverIsReplaced(const EncoderChoice& choice)
{
    Layout at(choice);
    const fs::path first = at.dir / "first.wav", second = at.dir / "second.wav";
    MakeSineWav(first, LongSeconds, 440);
    MakeSineWav(second, ShortSeconds, 1000);
    WriteText(at.finalName, OlderFile);

    ChildProcess writer =
        ChildProcess::Shell(EncodeCommand(choice, at, first), at.dir / "first.log");
    ASSERT_TRUE(writer.WaitForBytes(at.working, 8192))
        << "the encode ended before it could be killed: " << writer.Output();
    writer.Signal(SIGKILL);
    ASSERT_EQ(writer.Wait(), 128 + SIGKILL);
    EXPECT_TRUE(fs::exists(at.working));
    // The lock died with the process, so the leftover must read as unheld.
    EXPECT_FALSE(HeldByAnother(at.working));
    EXPECT_TRUE(ReadText(at.finalName) == OlderFile);

    const CommandResult next = Run(EncodeCommand(choice, at, second));
    ASSERT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(Names(at.out), at.OnlyTheFinalFile());
    EXPECT_NEAR(ProbeDuration(at.finalName), ShortSeconds, 0.5);
}

// A link at the working name, pointing at a file or at nothing, must be replaced and not written
// through.
void CheckLinkAtTheWorkingNameIsNotFollowed(const EncoderChoice& choice)
{
    const std::string outsideBytes = "a file outside the output folder";
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "a dangling link" : "a link to a file outside");
        Layout at(choice);
        const fs::path wav = at.dir / "in.wav";
        MakeSineWav(wav, ShortSeconds, 440);
        fs::create_directory(at.dir / "outside");
        const fs::path target = at.dir / "outside" / (dangling ? "missing" : "file");
        if (!dangling)
            WriteText(target, outsideBytes);
        fs::create_symlink(target, at.working);

        const CommandResult run = Run(EncodeCommand(choice, at, wav));
        ASSERT_EQ(run.status, 0) << run.output;
        if (dangling) {
            // The dangling target must still not exist, so nothing was created through the link.
            EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        } else {
            EXPECT_TRUE(ReadText(target) == outsideBytes);
        }
        EXPECT_EQ(Names(at.dir / "outside"),
                  dangling ? std::vector<std::string>{} : std::vector<std::string>{"file"});
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at.finalName)));
        EXPECT_EQ(Names(at.out), at.OnlyTheFinalFile());
        EXPECT_NEAR(ProbeDuration(at.finalName), ShortSeconds, 0.5);
    }
}

// With flock refused by each error that a file system without locks gives, the encode must still
// replace a leftover and succeed.
void CheckEncodeWithoutFileLocks(const EncoderChoice& choice)
{
    for (const char* error : {"ENOLCK", "EOPNOTSUPP", "ENOSYS"}) {
        SCOPED_TRACE(error);
        Layout at(choice);
        const fs::path wav = at.dir / "in.wav";
        MakeSineWav(wav, ShortSeconds, 440);
        WriteText(at.working, "what a killed encode left");
        WriteText(at.finalName, OlderFile);

        const CommandResult run =
            Run(WithRefusedCall("flock", error, EncodeCommand(choice, at, wav)));
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(Names(at.out), at.OnlyTheFinalFile());
        EXPECT_NEAR(ProbeDuration(at.finalName), ShortSeconds, 0.5);
    }
}

// When fsync fails, the encode must fail, keep the older file and leave no working file behind.
void CheckFailedFlushKeepsTheOlderFile(const EncoderChoice& choice)
{
    Layout at(choice);
    const fs::path wav = at.dir / "in.wav";
    MakeSineWav(wav, ShortSeconds, 440);
    WriteText(at.finalName, OlderFile);

    const CommandResult run = Run(WithRefusedCall("fsync", "EIO", EncodeCommand(choice, at, wav)));
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_TRUE(ReadText(at.finalName) == OlderFile);
    EXPECT_EQ(Names(at.out), at.OnlyTheFinalFile());
}

// Without locks, leftovers from encodes killed at the flush must never stop a later encode of the
// same name.
void CheckKilledEncodesNeverUseUpTheNameWithoutFileLocks(const EncoderChoice& choice)
{
    // More than the optimise pass's eight fixed names.
    constexpr size_t Kills = 10;
    const char* const refusals[] = {"ENOLCK", "EOPNOTSUPP", "ENOSYS"};
    Layout at(choice);
    const fs::path wav = at.dir / "in.wav";
    MakeSineWav(wav, ShortSeconds, 440);
    WriteText(at.finalName, OlderFile);

    for (size_t kill = 0; kill < Kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        // The refusals rotate with kill % 3 through the three errors, while fsync kills the encode
        // every time.
        const std::string killedAtTheFlush =
            WithRefusedCall("flock", refusals[kill % 3],
                            WithRefusedCall("fsync", "KILL", EncodeCommand(choice, at, wav)));
        // ulimit -c 0 keeps each SIGSYS kill from writing a core file; the shell then reports the
        // kill as 128 + SIGSYS.
        const CommandResult killed = Run("ulimit -c 0; " + killedAtTheFlush);
        ASSERT_EQ(killed.status, 128 + SIGSYS) << killed.output;
        EXPECT_TRUE(ReadText(at.finalName) == OlderFile);
    }
    const std::vector<std::string> leftovers = OptimisePassNames(at.out);
    // Every non-AAC encode killed at the flush leaves one optimise-pass name, 10 in all, which is
    // more than the pass's fixed names.
    EXPECT_EQ(leftovers.size(), choice.extension == ".aac" ? 0 : Kills);

    const CommandResult next =
        Run(WithRefusedCall("flock", "ENOLCK", EncodeCommand(choice, at, wav)));
    ASSERT_EQ(next.status, 0) << next.output;
    // The leftovers stay untouched; the new encode only adds the final file.
    std::vector<std::string> expected = leftovers;
    expected.push_back(at.finalName.filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(at.out), expected);
    EXPECT_NEAR(ProbeDuration(at.finalName), ShortSeconds, 0.5);
}

// Plants each kind of entry at the working name and checks whether the encode replaces it or
// fails, and that nothing outside the output folder changes.
void CheckWhatStandsAtTheWorkingName(const EncoderChoice& choice)
{
    enum class Kind {
        FileNobodyHolds,
        FileAnotherEncodeHolds,
        LinkToAFile,
        LinkToAFolder,
        DanglingLink,
        Fifo,
        Socket,
        Folder,
        HardLinkToAFileOutside,
    };
    const struct {
        Kind kind;
        const char* label;
        bool replaced;  // else it stays as it is and the encode fails
    } cases[] = {
        {Kind::FileNobodyHolds, "a file nobody holds", true},
        {Kind::FileAnotherEncodeHolds, "a file another encode holds", false},
        {Kind::LinkToAFile, "a link to a file outside", true},
        {Kind::LinkToAFolder, "a link to a folder outside", true},
        {Kind::DanglingLink, "a dangling link", true},
        {Kind::Fifo, "a FIFO", true},
        {Kind::Socket, "a socket", true},
        {Kind::Folder, "a folder", false},
        {Kind::HardLinkToAFileOutside, "a hard link to a file outside", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Layout at(choice);
        const fs::path wav = at.dir / "in.wav", outside = at.dir / "outside";
        MakeSineWav(wav, ShortSeconds, 440);
        fs::create_directories(outside / "folder");
        WriteText(outside / "file", "a file outside the output folder");
        WriteText(outside / "folder" / "inner", "a file in a folder outside");
        WriteText(at.finalName, OlderFile);
        // Taken before planting, and without the output folder, so a hard-linked outside file is
        // recorded with 1 name.
        const std::map<std::string, std::string> besideTheOutput = Snapshot(at.dir.path(), at.out);

        // Only the held case fills this; the lock then lasts to the end of the iteration, past the
        // encode and the checks.
        std::optional<HeldFile> held;
        switch (c.kind) {
        case Kind::FileNobodyHolds:
            WriteText(at.working, "what a killed encode left");
            break;
        case Kind::FileAnotherEncodeHolds:
            held.emplace(at.working);
            break;
        case Kind::LinkToAFile:
            fs::create_symlink(outside / "file", at.working);
            break;
        case Kind::LinkToAFolder:
            fs::create_directory_symlink(outside / "folder", at.working);
            break;
        case Kind::DanglingLink:
            fs::create_symlink(outside / "missing", at.working);
            break;
        case Kind::Fifo:
            ASSERT_EQ(mkfifo(at.working.c_str(), 0644), 0);
            break;
        case Kind::Socket:
            ASSERT_EQ(mknod(at.working.c_str(), S_IFSOCK | 0644, 0), 0);
            break;
        case Kind::Folder:
            fs::create_directory(at.working);
            WriteText(at.working / "inner", "a file in a folder at the working name");
            break;
        case Kind::HardLinkToAFileOutside:
            fs::create_hard_link(outside / "file", at.working);
            break;
        }
        // Snapshot taken after planting: a refused encode must leave the output folder exactly
        // like this.
        const std::map<std::string, std::string> planted = Snapshot(at.out);

        const CommandResult run = Run(EncodeCommand(choice, at, wav));
        if (c.replaced) {
            ASSERT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(Names(at.out), at.OnlyTheFinalFile());
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at.finalName)));
            EXPECT_NEAR(ProbeDuration(at.finalName), ShortSeconds, 0.5);
        } else {
            EXPECT_NE(run.status, 0) << run.output;
            EXPECT_EQ(Snapshot(at.out), planted);
        }
        // Nothing beside the output folder changed: no file written through a link, nothing
        // made where a dangling one pointed, the hard link's file one name again.
        EXPECT_EQ(Snapshot(at.dir.path(), at.out), besideTheOutput);
    }
}

}  // namespace testcommon
