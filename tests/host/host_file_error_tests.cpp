// A file the plug-in cannot create, write or finish: riplhost names the output file and
// says what the system shows of the cause, beside the plug-in's result code, and the
// older file of the name stays as it was. The causes are real: a small tmpfs in a private
// mount namespace (read-only, full, out of inodes) and, for a folder the host may not
// write in, the superuser without its power over permissions.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "common/command.h"
#include "host_test_support.h"

namespace {

using namespace hosttest;

const std::string OlderFile = "an older encode of this track";

const char* const OpenFailed =
    "opening the encode failed: EncodeFileError (the output file cannot be created or finished)";
const char* const CloseFailed =
    "finishing the encode failed: EncodeFileError (the output file cannot be created or finished)";
const char* const WriteFailed =
    "encoding failed: EncodeWriteError (writing the output file failed)";

// Where the output folder is.
enum class Place {
    Plain,          // in the test's folder
    Unwritable,     // a folder of mode 0555, and the host without its power over permissions
    ReadOnlyDisk,   // a tmpfs remounted read-only once the older file is on it
    TinyDisk,       // a tmpfs of 32 KiB: the samples do not fit
    OneCopyDisk,    // room for the older file and one copy of the output, not two
    TwoFileDisk,    // inodes for the root folder and the older file only
    ThreeFileDisk,  // inodes for the root folder, the older file and the working file
    SizeLimit,      // in the test's folder, with a file-size limit of 32 KiB on the host
};

struct FileErrorCase {
    const char* label;
    const char* plugin;
    const char* mode;
    const char* extension;
    Place place;
    void (*prepare)(const fs::path& folder);  // what stands in the output folder
    const char* base;                         // the output, without extension, in the output folder
    bool olderFile;                           // an older file of the output's name is there
    const char* failure;                      // the step and its result code
    // The cause, with FOLDER for the output folder and OUTPUT for the output; empty when
    // nothing is to be told.
    const char* cause;
};

void Nothing(const fs::path&) { }

const FileErrorCase Cases[] = {
    {"folder_at_the_output_name", LOSSPLUG_PATH, "0", ".m4a", Place::Plain,
     [](const fs::path& f) { fs::create_directories(f / "out.m4a" / "inside"); }, "out", false,
     CloseFailed, "it is a folder"},
    {"folder_at_the_aac_output_name", AACPLUG_PATH, "0", ".aac", Place::Plain,
     [](const fs::path& f) { fs::create_directories(f / "out.aac" / "inside"); }, "out", false,
     CloseFailed, "it is a folder"},
    {"folder_at_the_working_name", LOSSPLUG_PATH, "0", ".m4a", Place::Plain,
     [](const fs::path& f) { fs::create_directories(f / "out.m4a.tmp" / "inside"); }, "out", true,
     OpenFailed, "its working file OUTPUT.tmp is a folder"},
    {"file_in_place_of_a_folder", AACPLUG_PATH, "2", ".m4a", Place::Plain,
     [](const fs::path& f) { WriteBytes(f / "blocker", {'x'}); }, "blocker/sub/out", false,
     OpenFailed, "FOLDER/blocker is a file, not a folder"},
    {"unwritable_folder", LOSSPLUG_PATH, "0", ".m4a", Place::Unwritable, Nothing, "out", true,
     OpenFailed, "the folder FOLDER is not writable"},
    {"read_only_file_system", AACPLUG_PATH, "3", ".m4a", Place::ReadOnlyDisk, Nothing, "out", true,
     OpenFailed, "FOLDER is on a read-only file system"},
    {"full_disk_while_writing", LOSSPLUG_PATH, "0", ".m4a", Place::TinyDisk, Nothing, "out", true,
     WriteFailed, "no space left on the file system of FOLDER"},
    {"full_disk_while_writing_aac", AACPLUG_PATH, "0", ".aac", Place::TinyDisk, Nothing, "out",
     true, WriteFailed, "no space left on the file system of FOLDER"},
    {"full_disk_in_the_optimise_pass", LOSSPLUG_PATH, "0", ".m4a", Place::OneCopyDisk, Nothing,
     "out", true, CloseFailed, "no space left on the file system of FOLDER"},
    {"no_inodes_at_the_open", LOSSPLUG_PATH, "0", ".m4a", Place::TwoFileDisk, Nothing, "out", true,
     OpenFailed, "no space left on the file system of FOLDER (no free inodes)"},
    {"no_inodes_in_the_optimise_pass", AACPLUG_PATH, "5", ".m4a", Place::ThreeFileDisk, Nothing,
     "out", true, CloseFailed, "no space left on the file system of FOLDER (no free inodes)"},
    // A failure the folder shows nothing of still names the file.
    {"file_size_limit", LOSSPLUG_PATH, "0", ".m4a", Place::SizeLimit, Nothing, "out", true,
     WriteFailed, ""},
};

void PrintTo(const FileErrorCase& c, std::ostream* os)
{
    *os << c.label;
}

std::string Replaced(std::string text, const std::string& name, const std::string& value)
{
    size_t at = 0;
    while ((at = text.find(name, at)) != std::string::npos) {
        text.replace(at, name.size(), value);
        at += value.size();
    }
    return text;
}

std::vector<std::string> Listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Mounts a tmpfs with these options on DISK in a mount namespace of its own, puts the
// older file on it, remounts it read-only when asked, runs the command, and leaves what
// the disk held afterwards in LISTING and the older file's bytes in KEPT.
const char* const OnSmallDisk = R"(
mount -t tmpfs -o "$DISK_OPTIONS" tolvana-test "$DISK" || exit 125
if [ -n "$OLDER_NAME" ]; then printf '%s' "$OLDER" >"$DISK/$OLDER_NAME" || exit 125; fi
if [ -n "$READ_ONLY" ]; then mount -o remount,ro "$DISK" || exit 125; fi
"$@"
status=$?
ls -A "$DISK" >"$LISTING"
if [ -n "$OLDER_NAME" ]; then cat "$DISK/$OLDER_NAME" >"$KEPT"; fi
exit $status
)";

bool PrivateMountsWork()
{
    static const bool works = [] {
        testcommon::TempFolder dir;
        fs::create_directory(dir / "disk");
        return testcommon::RunCommand("unshare --mount --propagation private sh -c " +
                                      testcommon::Quote("mount -t tmpfs -o size=4k t " +
                                                        testcommon::Quote(dir / "disk")) +
                                      " 2>/dev/null")
                   .status == 0;
    }();
    return works;
}

// The bytes of the output an encode of in.wav with this case's plug-in makes.
uintmax_t OutputBytes(const FileErrorCase& c, const testcommon::TempFolder& dir)
{
    const auto result = RunHost({"encode", (dir / "in.wav").string(), "--plugin", c.plugin,
                                 "--mode", c.mode, "-o", (dir / "reference").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::error_code error;
    const uintmax_t bytes = fs::file_size(dir / ("reference" + std::string(c.extension)), error);
    fs::remove(dir / ("reference" + std::string(c.extension)), error);
    return bytes;
}

class FileErrors : public ::testing::TestWithParam<FileErrorCase> { };

TEST_P(FileErrors, NameTheFileAndTheCauseAndKeepTheOlderFile)
{
    const auto& c = GetParam();
    const bool onDisk =
        c.place != Place::Plain && c.place != Place::Unwritable && c.place != Place::SizeLimit;
    if (onDisk && !PrivateMountsWork())
        GTEST_SKIP() << "no private mount namespace here for a small file system";
    if (c.place == Place::Unwritable && geteuid() == 0 &&
        testcommon::RunCommand("setpriv --bounding-set -dac_override,-dac_read_search true")
                .status != 0)
        GTEST_SKIP() << "the superuser cannot give up its power over permissions here";

    testcommon::TempFolder dir;
    WriteWav(dir / "in.wav", {.frames = 3 * 44100});
    const fs::path folder = dir / (onDisk ? "disk" : "music");
    fs::create_directory(folder);
    c.prepare(folder);
    const std::string olderName = std::string("out") + c.extension;
    if (c.olderFile && !onDisk)
        std::ofstream(folder / olderName, std::ios::binary) << OlderFile;
    const std::vector<std::string> before = Listing(folder);
    const testcommon::TempFolder scratch;  // what the run leaves to look at

    const fs::path output = folder / (std::string(c.base) + c.extension);
    std::vector<std::string> args = {
        "encode", (dir / "in.wav").string(), "--plugin", c.plugin, "--mode", c.mode,
        "-o",     (folder / c.base).string()};
    RunOptions options;
    if (c.place == Place::SizeLimit) {
        options.program = "/usr/bin/prlimit";
        args.insert(args.begin(), {"--fsize=32768", RIPLHOST_PATH});
    } else if (c.place == Place::Unwritable) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        if (geteuid() == 0) {
            options.program = "/usr/bin/setpriv";
            args.insert(args.begin(),
                        {"--bounding-set", "-dac_override,-dac_read_search", RIPLHOST_PATH});
        }
    } else if (onDisk) {
        std::string disk = "size=1m";
        if (c.place == Place::TinyDisk)
            disk = "size=32k";
        else if (c.place == Place::OneCopyDisk)
            disk = "size=" + std::to_string(OutputBytes(c, dir) + 3 * 4096);
        else if (c.place == Place::TwoFileDisk)
            disk = "nr_inodes=2";
        else if (c.place == Place::ThreeFileDisk)
            disk = "nr_inodes=3";
        options.env["DISK"] = folder.string();
        options.env["DISK_OPTIONS"] = disk;
        options.env["OLDER"] = OlderFile;
        options.env["OLDER_NAME"] = c.olderFile ? olderName : "";
        options.env["READ_ONLY"] = c.place == Place::ReadOnlyDisk ? "1" : "";
        options.env["LISTING"] = (scratch / "listing").string();
        options.env["KEPT"] = (scratch / "kept").string();
        options.program = "/usr/bin/unshare";
        args.insert(args.begin(), {"--mount", "--propagation", "private", "/bin/sh", "-c",
                                   OnSmallDisk, "sh", RIPLHOST_PATH});
    }
    const auto result = RunHost(args, options);
    if (c.place == Place::Unwritable)
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);

    ASSERT_NE(result.exitCode, 125) << "the small file system could not be made";
    EXPECT_EQ(result.exitCode, 1) << result.err;
    std::string line =
        "riplhost: " + (dir / "in.wav").string() + ": " + c.failure + " for " + output.string();
    if (*c.cause)
        line += ": " +
                Replaced(Replaced(c.cause, "FOLDER", folder.string()), "OUTPUT", output.string());
    EXPECT_NE(result.err.find(line + "\n"), std::string::npos)
        << "expected: " << line << "\nriplhost said: " << result.err;

    // Nothing was published and nothing left behind; the older file is as it was.
    if (onDisk) {
        EXPECT_EQ(ReadText(scratch / "listing"), c.olderFile ? olderName + "\n" : "");
        EXPECT_TRUE(!c.olderFile || ReadText(scratch / "kept") == OlderFile);
        return;
    }
    EXPECT_EQ(Listing(folder), before);
    EXPECT_TRUE(!c.olderFile || ReadText(folder / olderName) == OlderFile);
}

INSTANTIATE_TEST_SUITE_P(Causes, FileErrors, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
