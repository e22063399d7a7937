// Output names on Windows: nothing a title holds may leave the -o folder (either slash),
// open an alternate data stream (colon), open a device (CON, NUL, CONIN$...) or make a name
// the system refuses; paths resolve, split and compare as the system has them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/temp_folder.h"
#include "host_platform.h"
#include "output_names.h"

namespace platform = riplhost::platform;

TEST(HostFileNamesWindows, TitlesLoseWhatNoWindowsFileNameMayHold)
{
    const struct {
        std::string title, name;
    } cases[] = {
        {"..\\escaped", ".._escaped"},
        {"../escaped", ".._escaped"},
        {"song.m4a:stream", "song.m4a_stream"},
        {"C:\\Windows", "C__Windows"},
        {"a*b?c\"d<e>f|g", "a_b_c_d_e_f_g"},
        {"tab\there\x1f", "tab_here_"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"Café 東京 (live)", "Café 東京 (live)"},
        // A name the system keeps for a device gets a '_' ahead.
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"Com1 ", "_Com1 "},
        {"aux.", "_aux."},
        {"LPT9.mp3", "_LPT9.mp3"},
        {"prn:", "prn_"},
        {"Con Air", "Con Air"},
        {"CONSOLE", "CONSOLE"},
        {"CONIN$", "_CONIN$"},
        {"conout$.txt", "_conout$.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(riplhost::SafeFileName(c.title), c.name) << c.title;
}

// Network paths, "\\?\" paths and a drive's own current folder resolve as the system
// resolves them when it creates the file; the last name loses its trailing dots and spaces.
TEST(HostFileNamesWindows, PathsResolveAsTheSystemResolvesThem)
{
    const struct {
        std::string path, absolute;
    } cases[] = {
        {"\\\\server\\share\\x", "\\\\server\\share\\x"},
        {"\\\\localhost\\share\\x", "\\\\localhost\\share\\x"},
        {"//server/share/x", "\\\\server\\share\\x"},
        {"\\\\?\\C:\\music\\x", "\\\\?\\C:\\music\\x"},
        {"\\\\?\\UNC\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
        {"C:/music/../album/x", "C:\\album\\x"},
        {"C:\\music\\Song. . ", "C:\\music\\Song"},
    };
    for (const auto& c : cases) {
        std::string absolute, error;
        ASSERT_TRUE(platform::AbsolutePath(c.path, absolute, error)) << c.path << ": " << error;
        EXPECT_EQ(absolute, c.absolute) << c.path;
    }
    // A drive's own current folder lies on that drive.
    std::string onDrive, error;
    ASSERT_TRUE(platform::AbsolutePath("C:x", onDrive, error)) << error;
    EXPECT_EQ(onDrive.rfind("C:\\", 0), 0u) << onDrive;
    EXPECT_EQ(onDrive.substr(platform::FolderPartLength(onDrive)), "x");
}

TEST(HostFileNamesWindows, NamesSplitAndCompareAsTheSystemHasThem)
{
    const struct {
        std::string path;
        size_t folder;
    } splits[] = {
        {"\\\\server\\share\\x", 15},
        {"//server/share/x", 15},
        {"C:\\a/b\\x", 7},
        {"D:x", 2},
        {"x", 0},
    };
    for (const auto& c : splits)
        EXPECT_EQ(platform::FolderPartLength(c.path), c.folder) << c.path;

    const struct {
        std::string name, stored;
    } stored[] = {{"...", ""},        {"   ", ""},        {". .", ""},
                  {"Song. ", "Song"}, {" Song", " Song"}, {"a.b", "a.b"}};
    for (const auto& c : stored)
        EXPECT_EQ(platform::StoredFileName(c.name), c.stored) << '"' << c.name << '"';

    const struct {
        std::string a, b;
        bool same;
    } compared[] = {
        {"C:\\Out\\Song.m4a", "c:\\out\\SONG.M4A", true},
        {"C:\\Out\\\xC3\x89t\xC3\xA9.m4a", "C:\\Out\\\xC3\xA9T\xC3\x89.m4a", true},  // Été, éTÉ
        {"C:\\Out\\Song.m4a", "C:\\Out\\Songs.m4a", false},
        {"C:\\Out\\Song.m4a", "C:\\Out\\Song .m4a", false},
    };
    for (const auto& c : compared)
        EXPECT_EQ(platform::SameFileName(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// Two names that differ in letter case find one file, whose identity tells it apart from
// any other.
TEST(HostFileNamesWindows, NamesThatDifferInCaseAreOneFile)
{
    testcommon::TempFolder dir;
    std::ofstream(dir / "Song.m4a") << "one";
    std::ofstream(dir / "Other.m4a") << "two";
    const auto song = platform::IdentityOf((dir / "Song.m4a").string(), false);
    ASSERT_TRUE(song);
    EXPECT_EQ(platform::IdentityOf((dir / "song.M4A").string(), false), song);
    EXPECT_EQ(platform::IdentityOf((dir / "SONG.m4a").string(), true), song);
    EXPECT_NE(platform::IdentityOf((dir / "Other.m4a").string(), false), song);
    EXPECT_FALSE(platform::IdentityOf((dir / "missing.m4a").string(), false));
}
