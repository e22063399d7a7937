// Files through the Windows functions: wide names with non-ASCII characters, creation,
// truncation, deletion, folders, and the failures a caller must see.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "common/temp_folder.h"
#include "common/whole_file.h"
#include "win32/win32.h"

namespace {

// CREATE_ALWAYS creates the file or truncates an existing one. Read access is included because
// GetFileSizeEx refuses a write-only handle, and other openers may read.
HANDLE CreateForWriting(const std::wstring& path)
{
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// True only when WriteFile succeeds and reports every byte written, so a short write counts as
// failure.
bool WriteText(HANDLE file, const std::string& text)
{
    DWORD written = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// Latin-1, Greek, CJK and a character beyond the basic plane (a UTF-16 pair on Windows).
const wchar_t TitleName[] =
    L"Bj\u00f6rk \u0391\u03b8\u03ae\u03bd\u03b1 \u6771\u4eac \U0001D11E.aac";
// The UTF-8 form of TitleName, the name the file must have on disk. The tests read files back
// through it to prove the wide name reached the right file.
const char NameUtf8[] = "Bj\xc3\xb6rk \xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1 "
                        "\xe6\x9d\xb1\xe4\xba\xac \xf0\x9d\x84\x9e.aac";

}  // namespace

TEST(PlatformPath, WidePathsBecomeUtf8)
{
    EXPECT_EQ(PlatformPathToUtf8(TitleName), NameUtf8);
    EXPECT_EQ(PlatformPathToUtf8(L"/plain/ascii"), "/plain/ascii");
    // The first and last code points of each UTF-8 length from one to four bytes, so every
    // encoding branch and its boundaries are exercised.
    EXPECT_EQ(PlatformPathToUtf8(L"\u007f\u0080\u07ff\u0800\uffff\U00010000\U0010FFFF"),
              "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf");
    EXPECT_EQ(PlatformPathSeparator(), L'/');
}

TEST(PlatformPath, InvalidTextGivesNoName)
{
    // A name that cannot be told exactly must not quietly become some other name.
    const wchar_t loneHigh[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    // Each bad input gives an empty result rather than a substituted character: a high surrogate
    // not followed by a low one, a lone low surrogate, a value above U+10FFFF, and -1 cast to
    // wchar_t. The last two depend on a 32-bit wchar_t, as on Linux.
    const wchar_t loneLow[] = {static_cast<wchar_t>(0xDFFF), 0};
    const wchar_t pastUnicode[] = {L'a', static_cast<wchar_t>(0x110000), 0};
    const wchar_t negative[] = {static_cast<wchar_t>(-1), 0};
    for (const wchar_t* bad : {loneHigh, loneLow, pastUnicode, negative})
        EXPECT_EQ(PlatformPathToUtf8(bad), "");
    // A null pointer and an empty name give the same empty result as invalid text.
    EXPECT_EQ(PlatformPathToUtf8(nullptr), "");
    EXPECT_EQ(PlatformPathToUtf8(L""), "");
}

TEST(PlatformFiles, CreateWriteTruncateDeleteWithNonAsciiName)
{
    testcommon::TempFolder folder;
    const std::wstring path = folder.WidePath() + L"/" + TitleName;
    // The same file seen through std::filesystem by its UTF-8 name. It is used to check what the
    // wide calls did.
    const std::filesystem::path native = folder.path() / NameUtf8;

    HANDLE file = CreateForWriting(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Two writes in a row append, because the handle's position moves past each one.
    EXPECT_TRUE(WriteText(file, "first, longer contents"));
    EXPECT_TRUE(WriteText(file, " + more"));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(testcommon::ReadText(native), "first, longer contents + more");

    // Creating it again starts it empty.
    file = CreateForWriting(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Checked while the handle is still open, before any write, to show the truncation happens at
    // creation.
    EXPECT_EQ(std::filesystem::file_size(native), 0u);
    EXPECT_TRUE(WriteText(file, "second"));
    // Preset to 99, so the zero-byte write must actively report 0.
    DWORD written = 99;
    EXPECT_TRUE(WriteFile(file, "", 0, &written, nullptr));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(testcommon::ReadText(native), "second");

    EXPECT_TRUE(DeleteFileW(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(native));
    // The second delete finds nothing and must fail with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(PlatformFiles, LargeWriteArrivesWhole)
{
    testcommon::TempFolder folder;
    const std::wstring path = folder.WidePath() + L"/large.bin";
    // A size of 3 MiB plus 17 is deliberately not a whole number of large blocks, so an unfinished
    // tail would show.
    std::string data(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 + (i >> 9));
    HANDLE file = CreateForWriting(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteText(file, data));
    EXPECT_TRUE(CloseHandle(file));
    // EXPECT_TRUE on the comparison keeps a failure from printing two 3 MiB strings.
    EXPECT_TRUE(testcommon::ReadText(folder.path() / "large.bin") == data);
}

TEST(PlatformFiles, DirectoriesWithNonAsciiNames)
{
    testcommon::TempFolder folder;
    const std::wstring outer = folder.WidePath() + L"/K\u00fcnstler \u00e9t\u00e9";
    const std::wstring inner = outer + L"/\u30a2\u30eb\u30d0\u30e0";
    // A folder inside a missing one cannot be made.
    EXPECT_FALSE(CreateDirectoryW(inner.c_str(), nullptr));
    // The outer folder does not exist yet, so the parent of inner is missing.
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    EXPECT_TRUE(CreateDirectoryW(outer.c_str(), nullptr));
    EXPECT_TRUE(CreateDirectoryW(inner.c_str(), nullptr));
    // Both levels must exist on disk under their UTF-8 names.
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "K\xc3\xbcnstler \xc3\xa9t\xc3\xa9" /
                                              "\xe3\x82\xa2\xe3\x83\xab\xe3\x83\x90\xe3\x83\xa0"));

    // One that exists already fails as on Windows, which callers ignore.
    EXPECT_FALSE(CreateDirectoryW(outer.c_str(), nullptr));
    // The error reported for an existing folder is ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    HANDLE file = CreateForWriting(inner + L"/01 Track.aac");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(file));

    // A folder is not a file to write or delete.
    EXPECT_EQ(CreateForWriting(inner), INVALID_HANDLE_VALUE);
    // A folder cannot be opened for writing or removed with DeleteFileW, and the delete reports
    // ERROR_ACCESS_DENIED.
    EXPECT_FALSE(DeleteFileW(inner.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(PlatformFiles, CreationFailuresAreReported)
{
    testcommon::TempFolder folder;
    struct Case {
        std::wstring path;
        DWORD error;
    };
    // A high surrogate with nothing after it cannot become UTF-8, so the name is rejected as
    // invalid rather than changed.
    const wchar_t badName[] = {L'x', static_cast<wchar_t>(0xD800), 0};
    const Case cases[] = {
        {folder.WidePath() + L"/missing folder/track.aac", ERROR_PATH_NOT_FOUND},
        {folder.WidePath() + L"/" + badName, ERROR_INVALID_NAME},
        {L"", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Reset for each case, so only this call's failure can match the expected code.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateForWriting(c.path), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A name under a plain file.
    HANDLE file = CreateForWriting(folder.WidePath() + L"/plain");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // A plain file used as a folder in the path is reported like a missing folder.
    EXPECT_EQ(CreateForWriting(folder.WidePath() + L"/plain/track.aac"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A null name gives the invalid handle value.
    EXPECT_EQ(CreateFileW(nullptr, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

TEST(PlatformFiles, UnwritablePlaceIsRefused)
{
    testcommon::TempFolder folder;
    std::wstring path;
    // A normal user cannot create entries in a folder with only read and execute permission. The
    // superuser ignores those bits, so another place is needed for that user.
    if (geteuid() != 0) {
        std::filesystem::create_directory(folder.path() / "locked");
        std::filesystem::permissions(folder.path() / "locked",
                                     std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_exec);
        path = folder.WidePath() + L"/locked/track.aac";
    } else if (std::filesystem::is_directory("/sys/kernel")) {
        // The superuser may write almost anywhere, but no one creates files in sysfs.
        path = L"/sys/kernel/tolvana-\u00fc.aac";
    } else {
        GTEST_SKIP() << "no place here that refuses the superuser";
    }
    // Both branches must fail with ERROR_ACCESS_DENIED, for a file and for a folder alike.
    EXPECT_EQ(CreateForWriting(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CreateDirectoryW(path.c_str(), nullptr));
}

TEST(PlatformFiles, FullDeviceReportsFailure)
{
    // Every write to /dev/full fails with ENOSPC, as on a full disk.
    HANDLE file = CreateFileW(L"/dev/full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Preset to a nonzero value, so the failed write must set it to 0 itself.
    DWORD written = 1234;
    const char data[64] = {};
    EXPECT_FALSE(WriteFile(file, data, sizeof data, &written, nullptr));
    EXPECT_EQ(written, 0u);
    // ENOSPC from the device must arrive as ERROR_DISK_FULL.
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_TRUE(CloseHandle(file));
}

TEST(PlatformFiles, FileSizeLimitGivesShortCountAndFailure)
{
    testcommon::TempFolder folder;
    const std::wstring path = folder.WidePath() + L"/limited.aac";
    // In a child, so the limit and the signal setting stay out of this process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ignoring SIGXFSZ makes a write past the limit return an error instead of ending the
        // process.
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits both set to 1000 bytes.
        rlimit limit{1000, 1000};
        // Each check ends the child with its own exit code, from 10 to 15, so the parent's
        // exit-status assertion names the step that went wrong. _exit skips the test framework's
        // exit handlers in the child.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(10);
        HANDLE file = CreateForWriting(path);
        if (file == INVALID_HANDLE_VALUE)
            _exit(11);
        static char data[4096];
        DWORD written = 0;
        // The 4096-byte write stops at the 1000-byte limit. It must report failure while still
        // giving the short count 1000 and ERROR_FILE_TOO_LARGE.
        BOOL ok = WriteFile(file, data, sizeof data, &written, nullptr);
        if (ok)
            _exit(12);
        if (written != 1000)
            _exit(13);
        if (GetLastError() != ERROR_FILE_TOO_LARGE)
            _exit(14);
        // Nothing more fits.
        ok = WriteFile(file, data, 1, &written, nullptr);
        // Once the limit is reached, even a one-byte write must fail with nothing written.
        if (ok || written != 0)
            _exit(15);
        CloseHandle(file);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The file the child left must hold exactly the 1000 bytes that fit.
    EXPECT_EQ(std::filesystem::file_size(folder.path() / "limited.aac"), 1000u);
}

// The size follows every write; it needs a handle with read access, as on Windows.
TEST(PlatformFiles, SizeOfAnOpenFile)
{
    testcommon::TempFolder folder;
    const std::wstring path = folder.WidePath() + L"/sized.aac";
    HANDLE file = CreateForWriting(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Starts at -1, so a call that wrote nothing could not pass as size 0.
    LARGE_INTEGER size = {-1};
    EXPECT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 0);
    EXPECT_TRUE(WriteText(file, std::string(5000, 'a')));
    EXPECT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 5000);
    // Growth by another writer of the same file shows as well.
    std::ofstream(folder.path() / "sized.aac", std::ios::binary | std::ios::app) << "tail";
    // The temporary stream appended 4 bytes and flushed when it was destroyed at the end of its
    // statement, so 5000 + 4 = 5004.
    EXPECT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 5004);
    // A null output pointer is refused with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(GetFileSizeEx(file, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(GetFileSizeEx(file, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    HANDLE writeOnly = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writeOnly, INVALID_HANDLE_VALUE);
    // A handle opened without read access is refused with ERROR_ACCESS_DENIED.
    EXPECT_FALSE(GetFileSizeEx(writeOnly, &size));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(writeOnly));
}

TEST(PlatformFiles, HandlesAreCheckedBeforeUse)
{
    DWORD written = 7;
    EXPECT_FALSE(WriteFile(INVALID_HANDLE_VALUE, "x", 1, &written, nullptr));
    // The byte count is zeroed even when the handle is rejected.
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));

    testcommon::TempFolder folder;
    HANDLE file = CreateForWriting(folder.WidePath() + L"/once");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(file));
    // A closed handle is dead for good.
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A semaphore is no file.
    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, nullptr);
    // A semaphore handle is not a file, so WriteFile rejects it. The semaphore must still close
    // normally with CloseHandle.
    EXPECT_FALSE(WriteFile(semaphore, "x", 1, &written, nullptr));
    EXPECT_TRUE(CloseHandle(semaphore));
}

TEST(PlatformFiles, CreationDispositions)
{
    testcommon::TempFolder folder;
    const std::wstring path = folder.WidePath() + L"/d\u00eda.bin";
    // Only the creation disposition varies between calls. Share mode is 0, so each handle is
    // closed before the next open.
    auto open = [&](DWORD creation) {
        return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, creation, 0, nullptr);
    };
    EXPECT_EQ(open(OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    HANDLE file = open(CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteText(file, "abc"));
    CloseHandle(file);
    EXPECT_EQ(open(CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // OPEN_ALWAYS opens the existing file without truncating it, so "abc" survives.
    file = open(OPEN_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // The literal is split because a hex escape takes every hex digit that follows it. Without the
    // split, "\xad" followed by "a" would be read as a single escape "\xada".
    EXPECT_EQ(testcommon::ReadText(folder.path() / "d\xc3\xad"
                                                   "a.bin"),
              "abc");
    file = open(TRUNCATE_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_EQ(testcommon::ReadText(folder.path() / "d\xc3\xad"
                                                   "a.bin"),
              "");
    // An unknown disposition value is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(open(99), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(PlatformPath, RootIsTheLeadingSeparators)
{
    // The root length is the count of leading '/' characters. A backslash drive form is not a root
    // here, so it gives 0.
    const struct {
        const wchar_t* path;
        std::size_t root;
    } cases[] = {
        {L"/x/track", 1}, {L"//x/t", 2},        {L"/", 1}, {L"ab/c/track", 0},
        {L"q/track", 0},  {L"C:\\Music\\t", 0}, {L"", 0},
    };
    // The failure message narrows each wide character to char, which is exact only because every
    // case is plain ASCII.
    for (const auto& c : cases)
        EXPECT_EQ(PlatformPathRootLength(c.path), c.root)
            << std::string(c.path, c.path + wcslen(c.path));
    EXPECT_EQ(PlatformPathRootLength(nullptr), 0u);
}

TEST(PlatformFiles, MoveReplacesAnExistingFileOnlyWhenAsked)
{
    testcommon::TempFolder folder;
    const std::wstring from = folder.WidePath() + L"/" + TitleName + L".tmp";
    const std::wstring to = folder.WidePath() + L"/" + TitleName;
    const std::filesystem::path nativeFrom = folder.path() / (std::string(NameUtf8) + ".tmp");
    const std::filesystem::path nativeTo = folder.path() / NameUtf8;
    std::ofstream(nativeFrom, std::ios::binary) << "new";
    std::ofstream(nativeTo, std::ios::binary) << "older";

    // Without MOVEFILE_REPLACE_EXISTING, an existing target makes the move fail with
    // ERROR_ALREADY_EXISTS, and the target's contents stay as they were.
    EXPECT_FALSE(MoveFileExW(from.c_str(), to.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(testcommon::ReadText(nativeTo), "older");

    EXPECT_TRUE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(testcommon::ReadText(nativeTo), "new");
    // A successful move leaves no source behind.
    EXPECT_FALSE(std::filesystem::exists(nativeFrom));

    // Nothing to move; a folder in the way of the new name.
    EXPECT_FALSE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
    // The source is gone after the earlier move, so a second move finds nothing, even with the
    // replace flag.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    const std::wstring folderName = folder.WidePath() + L"/taken";
    ASSERT_TRUE(CreateDirectoryW(folderName.c_str(), nullptr));
    EXPECT_FALSE(MoveFileExW(to.c_str(), folderName.c_str(), MOVEFILE_REPLACE_EXISTING));
    // The replace flag does not let a file replace a folder: the move fails with
    // ERROR_ACCESS_DENIED, and the file keeps its contents.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(testcommon::ReadText(nativeTo), "new");
}
