/*
 * Checks output path handling: FormOutputPath joins a name and an extension only when the result
 * fits OutputPathCapacity, and leaves an empty string when it does not. CreateParentDirectories
 * makes every folder above a track but never the track itself, and accepts folders that already
 * exist. ParentFolders lists the folder prefixes of a path in order, with separators and roots
 * following the platform.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <cwchar>
#include <string>
#include <vector>

#include "common/temp_folder.h"
#include "output_paths.h"
#include "win32/win32.h"

namespace fs = std::filesystem;

TEST(OutputPaths, NamesUpToTheCapacityAndNoFurther)
{
    wchar_t dest[OutputPathCapacity];
    const std::wstring fits(252, L'a');  // 252 + ".m4a.tmp" = 260 units
    ASSERT_TRUE(FormOutputPath(dest, fits.c_str(), L".m4a.tmp"));
    EXPECT_EQ(std::wstring(dest), fits + L".m4a.tmp");
    const std::wstring tooLong(253, L'a');
    EXPECT_FALSE(FormOutputPath(dest, tooLong.c_str(), L".m4a.tmp"));
    // A refused path leaves dest as an empty string.
    EXPECT_EQ(dest[0], L'\0');
    // A character outside the basic plane takes two UTF-16 units.
    std::wstring astral(251, L'a');
    // 251 + 2 + 8 = 261 units is one too many, while 251 + 2 + 4 = 257 fits.
    astral += static_cast<wchar_t>(0x1F3B5);
    EXPECT_FALSE(FormOutputPath(dest, astral.c_str(), L".m4a.tmp"));
    EXPECT_TRUE(FormOutputPath(dest, astral.c_str(), L".m4a"));
}

TEST(OutputPaths, CreatesEveryParentButNotTheTrack)
{
    const testcommon::TempFolder dir;
    const std::string root = dir.path().string();
    // The root is ASCII; the folders below it are not.
    const std::wstring track =
        std::wstring(root.begin(), root.end()) + L"/M\u00fasic/\u00c4rtist/Album/01 Title";
    // The UTF-8 bytes of ú and Ä, so the narrow path names the same folders that the wide track
    // path asks for.
    const fs::path album = fs::path(root) / "M\xc3\xbasic" / "\xc3\x84rtist" / "Album";
    CreateParentDirectories(track.c_str());
    EXPECT_TRUE(fs::is_directory(album));
    EXPECT_FALSE(fs::exists(album / "01 Title"));
    // Existing folders are no failure.
    CreateParentDirectories(track.c_str());
    EXPECT_TRUE(fs::is_directory(album));
}

TEST(OutputPaths, ParentFoldersOfPaths)
{
    struct Case {
        const wchar_t* path;
        std::vector<std::wstring> folders;
    };
    // Here every separator after the root counts; a drive letter only roots a Windows path.
    const bool windows = PlatformPathSeparator() == L'\\';
    const std::vector<Case> cases =
        windows ? std::vector<Case>{
                      {L"C:\\Music\\Artist\\01 Title", {L"C:\\Music", L"C:\\Music\\Artist"}},
                      {L"C:\\track", {}},
                      {L"\\\\server\\share\\t", {L"\\\\server", L"\\\\server\\share"}},
                  }
                : std::vector<Case>{
                      {L"ab/c/track", {L"ab", L"ab/c"}},
                      {L"q/track", {L"q"}},
                      {L"/x/track", {L"/x"}},
                      {L"/tmp/Music/Artist/01 Title",
                       {L"/tmp", L"/tmp/Music", L"/tmp/Music/Artist"}},
                      {L"a/b/c/d", {L"a", L"a/b", L"a/b/c"}},
                      {L"//x/t", {L"//x"}},
                      {L"./q/t", {L".", L"./q"}},
                      {L"track", {}},
                      {L"/track", {}},
                      {L"/", {}},
                      {L"", {}},
                  };
    for (const Case& c : cases) {
        // The wide path is narrowed char by char for the trace; the cases are ASCII.
        SCOPED_TRACE(std::string(c.path, c.path + std::wcslen(c.path)));
        EXPECT_EQ(ParentFolders(c.path), c.folders);
    }
}

TEST(OutputPaths, CreatesShortRelativeFolders)
{
    // "q/track" and "ab/c/track": folders whose names end within the first three characters.
    const testcommon::TempFolder dir;
    const fs::path& root = dir.path();
    const fs::path before = fs::current_path();
    // Relative paths resolve against the current folder; it is restored right after the calls,
    // before any check.
    fs::current_path(root);
    CreateParentDirectories(L"q/track");
    CreateParentDirectories(L"ab/c/track");
    CreateParentDirectories(L"x/y/z/track");
    fs::current_path(before);
    EXPECT_TRUE(fs::is_directory(root / "q"));
    EXPECT_TRUE(fs::is_directory(root / "ab" / "c"));
    EXPECT_TRUE(fs::is_directory(root / "x" / "y" / "z"));
    EXPECT_FALSE(fs::exists(root / "q" / "track"));
    EXPECT_FALSE(fs::exists(root / "x" / "y" / "z" / "track"));
}
