// The MPEG-4 library's file calls, as each platform's implementation makes them: names
// outside the Basic Multilingual Plane, a held create that must not replace, a held file
// removed through its hold, reads at offsets past 4 GiB of sparse file, and a rename over
// an existing file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/temp_folder.h"
#include "mp4_native_file.h"

namespace fs = std::filesystem;

namespace {

// A UTF-8 name inside the folder.
std::string Utf8Name(const testcommon::TempFolder& folder, const std::string& leaf)
{
    const std::u8string path = folder.path().u8string();
    return std::string(path.begin(), path.end()) + "/" + leaf;
}

const std::string Astral = "\xF0\x9D\x84\x9E \xC3\xA9t\xC3\xA9";  // G clef, "été"

std::string Contents(const std::string& name)
{
    FILE* file = mp4native::OpenForReading(name);
    if (!file)
        return "<missing>";
    uint64_t size = 0;
    EXPECT_TRUE(mp4native::SizeOf(file, size));
    std::string text(size, '\0');
    if (size) {
        EXPECT_EQ(mp4native::ReadAt(file, 0, text.data(), text.size()), int64_t(size));
    }
    std::fclose(file);
    return text;
}

void WriteFile(const std::string& name, const std::string& text)
{
    FILE* file = mp4native::OpenForWriting(name);
    ASSERT_NE(file, nullptr) << mp4native::LastError();
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
    ASSERT_EQ(std::fclose(file), 0);
}

TEST(Mp4NativeFile, NamesOutsideTheBasicPlaneRoundTrip)
{
    testcommon::TempFolder folder;
    const std::string name = Utf8Name(folder, Astral + ".m4a");
    WriteFile(name, "moov");
    EXPECT_EQ(Contents(name), "moov");
    // The system holds the name as given, not bytes read in another character set.
    EXPECT_TRUE(
        fs::exists(folder.path() / fs::path(std::u8string(u8"\U0001D11E \u00e9t\u00e9.m4a"))));
}

TEST(Mp4NativeFile, NewFileNeverReplacesOneAndIsHeldUntilReleased)
{
    testcommon::TempFolder folder;
    const std::string name = Utf8Name(folder, Astral + ".tmp");
    bool taken = true;
    mp4native::Hold hold = mp4native::NoHold;
    FILE* first = mp4native::OpenNewHeld(name, taken, hold);
    ASSERT_NE(first, nullptr) << mp4native::LastError();
    EXPECT_FALSE(taken);
    ASSERT_GE(std::fputs("first", first), 0);
    ASSERT_EQ(std::fclose(first), 0);
    mp4native::Hold second = mp4native::NoHold;
    FILE* again = mp4native::OpenNewHeld(name, taken, second);
    EXPECT_EQ(again, nullptr);
    EXPECT_TRUE(taken);
    if (again)
        std::fclose(again);
    // Held after its stream is closed: a sweep leaves it; released, it goes.
    EXPECT_FALSE(mp4native::RemoveAbandoned(name, mp4native::UntoldOwner::Keep));
    EXPECT_EQ(Contents(name), "first");
    mp4native::ReleaseHold(hold);
    EXPECT_EQ(hold, mp4native::NoHold);
    EXPECT_TRUE(mp4native::RemoveAbandoned(name, mp4native::UntoldOwner::Keep));
    EXPECT_EQ(Contents(name), "<missing>");
    EXPECT_TRUE(mp4native::RemoveAbandoned(name, mp4native::UntoldOwner::Keep));
}

// A closed file stays held until it is removed through its hold: no sweep takes it meanwhile.
TEST(Mp4NativeFile, HeldFileIsRemovedThroughItsHold)
{
    testcommon::TempFolder folder;
    const std::string name = Utf8Name(folder, Astral + ".m4a.tmp");
    bool taken = true;
    mp4native::Hold hold = mp4native::NoHold;
    FILE* file = mp4native::OpenNewHeld(name, taken, hold);
    ASSERT_NE(file, nullptr) << mp4native::LastError();
    ASSERT_GE(std::fputs("written", file), 0);
    ASSERT_EQ(std::fflush(file), 0);
    EXPECT_TRUE(mp4native::SyncToDisk(file));
    ASSERT_EQ(std::fclose(file), 0);
    EXPECT_TRUE(mp4native::StillNamed(name, hold));
    for (auto untold : {mp4native::UntoldOwner::Keep, mp4native::UntoldOwner::Remove})
        EXPECT_FALSE(mp4native::RemoveAbandoned(name, untold));
    EXPECT_EQ(Contents(name), "written");
    EXPECT_TRUE(mp4native::RemoveHeld(name, hold));
    EXPECT_EQ(hold, mp4native::NoHold);
    EXPECT_EQ(Contents(name), "<missing>");
    EXPECT_FALSE(mp4native::StillNamed(name, hold));
}

TEST(Mp4NativeFile, RenameReplacesAnExistingFile)
{
    testcommon::TempFolder folder;
    const std::string from = Utf8Name(folder, "new " + Astral);
    const std::string to = Utf8Name(folder, "old " + Astral);
    WriteFile(from, "new bytes");
    WriteFile(to, "old bytes, longer");
    ASSERT_TRUE(mp4native::RenameReplacing(from, to)) << mp4native::LastError();
    EXPECT_EQ(Contents(to), "new bytes");
    EXPECT_EQ(Contents(from), "<missing>");
    ASSERT_TRUE(mp4native::RemoveFile(to)) << mp4native::LastError();
    EXPECT_EQ(Contents(to), "<missing>");
    EXPECT_FALSE(mp4native::RemoveFile(to));
}

TEST(Mp4NativeFile, OffsetsPastFourGibibytes)
{
    testcommon::TempFolder folder;
    const std::string name = Utf8Name(folder, "large " + Astral);
    const uint64_t far = (uint64_t(1) << 32) + 12345;
    FILE* file = mp4native::OpenForWriting(name);
    ASSERT_NE(file, nullptr) << mp4native::LastError();
    ASSERT_TRUE(mp4native::Seek(file, far)) << mp4native::LastError();
    ASSERT_EQ(std::fwrite("tail", 1, 4, file), 4u);
    ASSERT_EQ(std::fclose(file), 0);
    FILE* input = mp4native::OpenForReading(name);
    ASSERT_NE(input, nullptr) << mp4native::LastError();
    uint64_t size = 0;
    ASSERT_TRUE(mp4native::SizeOf(input, size));
    EXPECT_EQ(size, far + 4);
    char tail[4] = {};
    EXPECT_EQ(mp4native::ReadAt(input, far, tail, 4), 4);
    EXPECT_EQ(std::string(tail, 4), "tail");
    EXPECT_EQ(mp4native::ReadAt(input, far + 4, tail, 4), 0);
    std::fclose(input);
}

}  // namespace
