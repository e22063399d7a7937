// The optimiser's temporary file lies beside the output in every form of a Windows path
// the plug-ins pass: backslashes (as the host normalises them), slashes, mixed, and a
// drive with no folder.
#include <gtest/gtest.h>

#include <string>

#include "mp4_optimize.h"

TEST(Mp4TempNameWindows, TemporaryNameStaysInTheFinalNamesFolder)
{
    struct Case {
        std::string finalName, folder;
    } cases[] = {
        {"C:\\out\\album\\song.m4a", "C:\\out\\album\\"},
        {"D:/out/song.m4a", "D:/out/"},
        {"D:\\out/sub\\song.m4a", "D:\\out/sub\\"},
        {"\\\\server\\share\\song.m4a", "\\\\server\\share\\"},
        {"E:song.m4a", "E:"},
        {"song.m4a", ""},
    };
    for (const auto& c : cases) {
        std::string name = MP4OptimizeTempName(c.finalName, 0);
        EXPECT_EQ(name.rfind(c.folder, 0), 0u) << c.finalName << " -> " << name;
        EXPECT_EQ(name.find_first_of("\\/:", c.folder.size()), std::string::npos) << c.finalName;
    }
    // The same file name in two folders gives the same own name: only the file name is hashed.
    std::string a = MP4OptimizeTempName("C:\\a\\song.m4a", 1),
                b = MP4OptimizeTempName("C:\\b\\song.m4a", 1);
    EXPECT_EQ(a.substr(5), b.substr(5));
}
