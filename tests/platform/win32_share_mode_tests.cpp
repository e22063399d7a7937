// Share modes, links and changes by handle through the Windows functions: which second
// open a first one refuses, truncation only once the file is had, deletion refused while a
// handle that shares none holds the file, links opened as themselves, rename and deletion
// through a handle, writing through to the disk, and file systems without locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/other_process.h"
#include "common/refused_calls.h"
#include "common/temp_folder.h"
#include "common/whole_file.h"
#include "win32/win32.h"

namespace {

using testcommon::HeldByAnother;
using testcommon::InChild;

namespace fs = std::filesystem;

// Writes through a temporary stream that closes at the end of the statement, so the bytes are
// complete and no descriptor of the test still holds the file when the Windows calls open it.
void WriteAll(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A short write counts as failure: WriteFile must succeed and report every byte of text as
// written.
bool WriteText(HANDLE file, const std::string& text)
{
    DWORD written = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// Each char of the path's narrow form becomes one wchar_t of the same value.
std::wstring Wide(const fs::path& path)
{
    const std::string narrow = path.string();
    return std::wstring(narrow.begin(), narrow.end());
}

// The default OPEN_ALWAYS creates the file on the first open, so a test can start from an empty
// folder; no security attributes and no template file are passed.
HANDLE Open(const fs::path& path, DWORD access, DWORD share, DWORD creation = OPEN_ALWAYS,
            DWORD flags = FILE_ATTRIBUTE_NORMAL)
{
    return CreateFileW(Wide(path).c_str(), access, share, nullptr, creation, flags, nullptr);
}

// The plug-ins' working file: written, renamed and deleted through one handle; writing is
// shared for the ID3v1 append by name.
HANDLE OpenWorkingFile(const fs::path& path, DWORD creation = CREATE_NEW)
{
    // CREATE_NEW refuses a name that exists, links included, and FILE_FLAG_OPEN_REPARSE_POINT
    // opens a link as itself; FILE_SHARE_DELETE is left out, so while this handle lives no other
    // open may ask for DELETE.
    return Open(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                creation, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
}

// What a leftover's removal opens: the name itself, sharing nothing.
HANDLE OpenToDelete(const fs::path& path)
{
    // OPEN_EXISTING never creates a file, and DELETE alone is the access that MarkForDeletion
    // needs; because it shares nothing, this open is refused while another process holds the file.
    return Open(path, DELETE, 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
}

bool MarkForDeletion(HANDLE file)
{
    // Sets the delete disposition. The name stays until the last handle closes, which is why the
    // tests find the file before CloseHandle and not after it. A handle without DELETE access gets
    // ERROR_ACCESS_DENIED.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

bool RenameByHandle(HANDLE file, const fs::path& to, bool replace)
{
    const std::wstring name = Wide(to);
    // The record is the header followed by the name's WCHAR units; FileNameLength counts bytes
    // without the terminator, so a 10-character name gives 10 * sizeof(WCHAR).
    std::vector<unsigned char> record(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(WCHAR));
    auto* request = reinterpret_cast<FILE_RENAME_INFO*>(record.data());
    // With replace false, an existing target makes the call fail with ERROR_ALREADY_EXISTS; with
    // no root directory, the name stands as a full path.
    request->ReplaceIfExists = replace;
    request->RootDirectory = nullptr;
    request->FileNameLength = static_cast<DWORD>(name.size() * sizeof(WCHAR));
    std::memcpy(request->FileName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    return SetFileInformationByHandle(file, FileRenameInfo, request,
                                      static_cast<DWORD>(record.size()));
}


}  // namespace

TEST(PlatformShareModes, SecondOpenRefusedAsWindowsRefusesIt)
{
    const DWORD readWrite = GENERIC_READ | GENERIC_WRITE;
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A case opens the same fresh file twice, and refused says whether the second open must fail.
    // Each open's access must be allowed by the other's share mode. So "a reader that refuses
    // writers after a writer" fails although it only reads: the first already holds write access,
    // which the second's FILE_SHARE_READ does not allow. "The working file twice" fails because
    // the second asks for DELETE, which the first does not share.
    struct Case {
        const char* what;
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool refused;
    } cases[] = {
        {"the working file twice", readWrite | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
         readWrite | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"a writer beside the working file", readWrite | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
         GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"the ID3v1 append beside the working file", readWrite | DELETE,
         FILE_SHARE_READ | FILE_SHARE_WRITE, readWrite, shareAll, false},
        {"a probe that shares nothing", readWrite | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
         GENERIC_READ, 0, true},
        {"two writers that share reading only", readWrite, FILE_SHARE_READ, readWrite,
         FILE_SHARE_READ, true},
        {"a reader that refuses writers after a writer", readWrite, FILE_SHARE_READ, GENERIC_READ,
         FILE_SHARE_READ, true},
        {"two readers that share reading", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ,
         FILE_SHARE_READ, false},
        {"two writers that share everything", GENERIC_WRITE, shareAll, GENERIC_WRITE, shareAll,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so every first open creates the file and no case inherits
        // another case's bytes.
        testcommon::TempFolder folder;
        const fs::path path = folder.path() / "file";
        HANDLE first = Open(path, c.firstAccess, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open(path, c.secondAccess, c.secondShare);
        EXPECT_EQ(second == INVALID_HANDLE_VALUE, c.refused);
        // GetLastError is read straight after the refused open, before CloseHandle or any other
        // call can replace it.
        if (c.refused)
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        else
            CloseHandle(second);
        CloseHandle(first);
        // Once the first is closed nothing stands in the way.
        second = Open(path, c.secondAccess, c.secondShare);
        EXPECT_NE(second, INVALID_HANDLE_VALUE);
        CloseHandle(second);
    }
}

TEST(PlatformShareModes, TruncationWaitsUntilTheFileIsHad)
{
    testcommon::TempFolder folder;
    const fs::path path = folder.path() / "held";
    // The holder shares reading only, so any later open that asks for write access conflicts with
    // it.
    HANDLE holder = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WriteText(holder, "the holder's bytes"));
    // Both ways of opening that truncate are refused outright: no truncation happens before the
    // refusal, and the holder's bytes survive each attempt.
    for (DWORD creation : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        SCOPED_TRACE(creation);
        EXPECT_EQ(Open(path, GENERIC_WRITE, FILE_SHARE_READ, creation), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(testcommon::ReadText(path), "the holder's bytes");
    }
    CloseHandle(holder);
    // With the holder closed, the same CREATE_ALWAYS open succeeds and empties the file.
    HANDLE again = Open(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_EQ(testcommon::ReadText(path), "");
    CloseHandle(again);
}

// The exclusion holds between processes, and ends with the holder: a killed writer's file
// is anybody's.
TEST(PlatformShareModes, AnotherProcessIsRefusedUntilTheHolderEnds)
{
    testcommon::TempFolder folder;
    const fs::path path = folder.path() / "working.aac.tmp";
    // The pipe holds the parent back until the child has the file open and written, so no check
    // runs before the hold exists.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        HANDLE file = OpenWorkingFile(path);
        // 'n' reports a failed open or write to the parent, whose assertion then stops the test.
        const char answer = file != INVALID_HANDLE_VALUE && WriteText(file, "held") ? 'y' : 'n';
        // _exit skips the exit handlers that the child inherited from the test program.
        if (write(ready[1], &answer, 1) != 1)
            _exit(1);
        // pause keeps the child, and with it the handle, alive until the SIGKILL.
        pause();
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    EXPECT_TRUE(HeldByAnother(path));
    // This open asks for DELETE, which the holder does not share.
    EXPECT_EQ(OpenWorkingFile(path, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Sharing nothing, the removal's open conflicts with the holder's access.
    EXPECT_EQ(OpenToDelete(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileW(Wide(path).c_str()));
    EXPECT_EQ(testcommon::ReadText(path), "held");

    // SIGKILL cannot be caught, so the child closes nothing itself; waitpid reaps it before the
    // checks that follow.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_FALSE(HeldByAnother(path));
    HANDLE leftover = OpenToDelete(path);
    ASSERT_NE(leftover, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(MarkForDeletion(leftover));
    // Marked but still open: the name remains until CloseHandle.
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(CloseHandle(leftover));
    EXPECT_FALSE(fs::exists(path));
}

TEST(PlatformShareModes, NoDeletionOrRenameWhileAHandleSharesNone)
{
    testcommon::TempFolder folder;
    const fs::path held = folder.path() / "held", other = folder.path() / "other";
    WriteAll(held, "held");
    WriteAll(other, "other");
    const std::wstring heldName = Wide(held), otherName = Wide(other);
    // Shares reading only, so deleting or renaming this name is not shared.
    HANDLE file = Open(held, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(heldName.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Neither away from the name nor over it.
    EXPECT_FALSE(MoveFileExW(heldName.c_str(), otherName.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Replacing the held file fails with ERROR_ACCESS_DENIED, not a sharing violation, and both
    // files keep their bytes.
    EXPECT_FALSE(MoveFileExW(otherName.c_str(), heldName.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(testcommon::ReadText(held), "held");
    EXPECT_EQ(testcommon::ReadText(other), "other");
    CloseHandle(file);

    // A handle that shares everything is no obstacle.
    file = Open(held, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // While the open handle shares deletion, the other file can replace the name and the name can
    // then be deleted.
    EXPECT_TRUE(MoveFileExW(otherName.c_str(), heldName.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(DeleteFileW(heldName.c_str()));
    CloseHandle(file);
    EXPECT_FALSE(fs::exists(held));
}

TEST(PlatformShareModes, LinksAreOpenedAsThemselves)
{
    // Each pass builds a link in a fresh folder: once to an existing file and once to a name that
    // does not exist.
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a file");
        testcommon::TempFolder folder;
        const fs::path target = folder.path() / "target", link = folder.path() / "link";
        if (!dangling)
            WriteAll(target, "target");
        fs::create_symlink(target, link);

        // Created exclusively, the name counts as taken; nothing appears at the target.
        EXPECT_EQ(OpenWorkingFile(link), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
        // Data is never reached through the link.
        EXPECT_EQ(Open(link, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT),
                  INVALID_HANDLE_VALUE);
        // CREATE_ALWAYS through the link is refused too; for the linked file, the target still
        // reads "target" afterwards.
        EXPECT_EQ(
            Open(link, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT),
            INVALID_HANDLE_VALUE);

        // Only the link's own removal succeeds: opened without following it, marked and closed, it
        // disappears while the target stays.
        HANDLE opened = OpenToDelete(link);
        ASSERT_NE(opened, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(MarkForDeletion(opened));
        EXPECT_TRUE(CloseHandle(opened));
        // symlink_status looks at the link itself, whereas fs::exists on the link would follow it
        // to the target.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
        EXPECT_EQ(fs::exists(target), !dangling);
        if (!dangling) {
            EXPECT_EQ(testcommon::ReadText(target), "target");
        }
    }
    // DeleteFileW deletes a link itself.
    testcommon::TempFolder folder;
    WriteAll(folder.path() / "target", "target");
    fs::create_symlink(folder.path() / "target", folder.path() / "link");
    EXPECT_TRUE(DeleteFileW(Wide(folder.path() / "link").c_str()));
    EXPECT_EQ(testcommon::ReadText(folder.path() / "target"), "target");
}

TEST(PlatformShareModes, RenameAndDeletionThroughTheHandle)
{
    testcommon::TempFolder folder;
    // The final name already holds "older" before the working file is created.
    const fs::path working = folder.path() / "t.aac.tmp", final = folder.path() / "t.aac";
    WriteAll(final, "older");
    HANDLE file = OpenWorkingFile(working);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WriteText(file, "new"));

    // Only when asked is an existing file replaced.
    EXPECT_FALSE(RenameByHandle(file, final, false));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(FlushFileBuffers(file));
    // Replacing succeeds through the handle, and the working name is gone at once.
    ASSERT_TRUE(RenameByHandle(file, final, true));
    EXPECT_FALSE(fs::exists(working));
    // The handle goes on with the file under its new name.
    EXPECT_TRUE(WriteText(file, " and more"));
    // The handle's position stayed after the 3 bytes of "new", so " and more" follows them in the
    // file now called final.
    EXPECT_EQ(testcommon::ReadText(final), "new and more");
    EXPECT_TRUE(MarkForDeletion(file));
    EXPECT_TRUE(fs::exists(final));
    EXPECT_TRUE(CloseHandle(file));
    // Deletion through the handle follows the new name: final is removed at the close.
    EXPECT_FALSE(fs::exists(final));

    // Both need delete access, and a name that still holds the file.
    file = Open(working, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(RenameByHandle(file, final, true));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(MarkForDeletion(file));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(file);
    file = OpenWorkingFile(working, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The file is moved by name while the handle stays open. The handle's name no longer leads to
    // it, so the rename fails with ERROR_FILE_NOT_FOUND, deletion fails too, and the moved file
    // remains.
    fs::rename(working, folder.path() / "elsewhere");
    EXPECT_FALSE(RenameByHandle(file, final, true));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MarkForDeletion(file));
    CloseHandle(file);
    EXPECT_TRUE(fs::exists(folder.path() / "elsewhere"));
    EXPECT_FALSE(fs::exists(final));
}

TEST(PlatformShareModes, FlushWritesThrough)
{
    testcommon::TempFolder folder;
    HANDLE file = OpenWorkingFile(folder.path() / "t.aac.tmp");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WriteText(file, "bytes"));
    EXPECT_TRUE(FlushFileBuffers(file));
    CloseHandle(file);
    // A closed handle is refused with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(FlushFileBuffers(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A handle opened for reading only cannot flush.
    file = Open(folder.path() / "t.aac.tmp", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(FlushFileBuffers(file));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(file);

    // A disk that cannot write through says so.
    const int failed = InChild([&] {
        if (!testcommon::RefuseSystemCall("fsync", EIO))
            return 1;
        HANDLE refused = OpenWorkingFile(folder.path() / "refused");
        if (refused == INVALID_HANDLE_VALUE || !WriteText(refused, "bytes"))
            return 2;
        if (FlushFileBuffers(refused))
            return 3;
        return 0;
    });
    EXPECT_EQ(failed, 0);
}

// Where locks are refused files open without them, and nothing is kept apart.
TEST(PlatformShareModes, FileSystemsWithoutLocks)
{
    // Each of three errors that flock may give is tried in turn.
    for (const int error : {ENOLCK, EOPNOTSUPP, ENOSYS}) {
        SCOPED_TRACE(error);
        testcommon::TempFolder folder;
        const fs::path path = folder.path() / "t.aac.tmp";
        const int failed = InChild([&] {
            if (!testcommon::RefuseSystemCall("flock", error))
                return 1;
            HANDLE first = OpenWorkingFile(path);
            if (first == INVALID_HANDLE_VALUE || !WriteText(first, "first"))
                return 2;
            // With locks refused, a second working-file open that asks for DELETE succeeds, though
            // the working-file case in SecondOpenRefusedAsWindowsRefusesIt is refused.
            HANDLE second = OpenWorkingFile(path, OPEN_EXISTING);
            if (second == INVALID_HANDLE_VALUE)
                return 3;
            // An open that shares nothing and truncates still succeeds beside two open handles,
            // and the file then reads empty.
            HANDLE truncating = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
            if (truncating == INVALID_HANDLE_VALUE || testcommon::ReadText(path) != "")
                return 4;
            CloseHandle(truncating);
            CloseHandle(second);
            HANDLE leftover = OpenToDelete(path);
            // Opening for removal and marking the file both succeed while the first handle is
            // still open, and the name is gone as soon as this handle closes.
            if (leftover == INVALID_HANDLE_VALUE || !MarkForDeletion(leftover) ||
                !CloseHandle(leftover) || fs::exists(path))
                return 5;
            CloseHandle(first);
            return 0;
        });
        EXPECT_EQ(failed, 0);
    }
}
