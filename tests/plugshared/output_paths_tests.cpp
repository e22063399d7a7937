#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "output_paths.h"

namespace fs = std::filesystem;

TEST(OutputPaths, NamesUpToTheCapacityAndNoFurther)
{
    wchar_t dest[OutputPathCapacity];
    const std::wstring fits(252, L'a');  // 252 + ".m4a.tmp" = 260 units
    ASSERT_TRUE(FormOutputPath(dest, fits.c_str(), L".m4a.tmp"));
    EXPECT_EQ(std::wstring(dest), fits + L".m4a.tmp");
    const std::wstring tooLong(253, L'a');
    EXPECT_FALSE(FormOutputPath(dest, tooLong.c_str(), L".m4a.tmp"));
    EXPECT_EQ(dest[0], L'\0');
    // A character outside the basic plane takes two UTF-16 units.
    std::wstring astral(251, L'a');
    astral += static_cast<wchar_t>(0x1F3B5);
    EXPECT_FALSE(FormOutputPath(dest, astral.c_str(), L".m4a.tmp"));
    EXPECT_TRUE(FormOutputPath(dest, astral.c_str(), L".m4a"));
}

TEST(OutputPaths, CreatesEveryParentButNotTheTrack)
{
    const std::string root =
        (fs::temp_directory_path() / ("outpaths-" + std::to_string(getpid()))).string();
    fs::remove_all(root);
    fs::create_directories(root);
    // The root is ASCII; the folders below it are not.
    const std::wstring track = std::wstring(root.begin(), root.end()) + L"/M\u00fasic/\u00c4rtist/Album/01 Title";
    const fs::path album = fs::path(root) / "M\xc3\xbasic" / "\xc3\x84rtist" / "Album";
    CreateParentDirectories(track.c_str());
    EXPECT_TRUE(fs::is_directory(album));
    EXPECT_FALSE(fs::exists(album / "01 Title"));
    // Existing folders are no failure.
    CreateParentDirectories(track.c_str());
    EXPECT_TRUE(fs::is_directory(album));
    fs::remove_all(root);
}
