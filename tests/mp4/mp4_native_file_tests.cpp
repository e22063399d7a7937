// The MPEG-4 library's file calls, as each platform's implementation makes them: names
// outside the Basic Multilingual Plane, a held create that must not replace, a held file
// removed through its hold, the leftover rule for each kind of object at a name, reads at
// offsets past 4 GiB of sparse file, and a rename over an existing file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

// The path of a UTF-8 name.
fs::path PathOf(const std::string& name)
{
    return fs::path(std::u8string(name.begin(), name.end()));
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
    EXPECT_EQ(mp4native::RemoveAbandoned(name, mp4native::UntoldOwner::Keep),
              mp4native::Leftover::Held);
    EXPECT_EQ(Contents(name), "first");
    mp4native::ReleaseHold(hold);
    EXPECT_EQ(hold, mp4native::NoHold);
    EXPECT_EQ(mp4native::RemoveAbandoned(name, mp4native::UntoldOwner::Keep),
              mp4native::Leftover::None);
    EXPECT_EQ(Contents(name), "<missing>");
    EXPECT_EQ(mp4native::RemoveAbandoned(name, mp4native::UntoldOwner::Keep),
              mp4native::Leftover::None);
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
        EXPECT_EQ(mp4native::RemoveAbandoned(name, untold), mp4native::Leftover::Held);
    EXPECT_EQ(Contents(name), "written");
    EXPECT_TRUE(mp4native::RemoveHeld(name, hold));
    EXPECT_EQ(hold, mp4native::NoHold);
    EXPECT_EQ(Contents(name), "<missing>");
    EXPECT_FALSE(mp4native::StillNamed(name, hold));
}

// The leftover rule, for every kind of object both systems have: a file nobody holds goes, a
// held file and a folder stay, a link of any kind goes as itself, a hard link loses this name
// only. Nothing is written through a link, and nothing beyond the name is touched.
TEST(Mp4NativeFile, LeftoverRuleForEachKindOfObject)
{
    enum class Kind {
        Nothing,
        File,
        HeldFile,
        Folder,
        HardLink,
        LinkToFile,
        LinkToFolder,
        Dangling
    };
    using mp4native::Leftover;
    const struct {
        Kind kind;
        const char* label;
        Leftover found;
    } cases[] = {
        {Kind::Nothing, "nothing", Leftover::None},
        {Kind::File, "a file nobody holds", Leftover::None},
        {Kind::HeldFile, "a held file", Leftover::Held},
        {Kind::Folder, "a folder", Leftover::Kept},
        {Kind::HardLink, "a hard link to a file elsewhere", Leftover::None},
        {Kind::LinkToFile, "a link to a file", Leftover::None},
        {Kind::LinkToFolder, "a link to a folder", Leftover::None},
        {Kind::Dangling, "a dangling link", Leftover::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testcommon::TempFolder folder, elsewhere;
        const std::string name = Utf8Name(folder, Astral + ".m4a.tmp");
        const fs::path at = PathOf(name);
        const std::string elsewhereFile = Utf8Name(elsewhere, "file");
        WriteFile(elsewhereFile, "elsewhere");
        fs::create_directory(elsewhere.path() / "folder");
        WriteFile(Utf8Name(elsewhere, "folder/inner"), "inner");
        const std::vector<std::string> elsewhereBefore = elsewhere.Listing();
        mp4native::Hold hold = mp4native::NoHold;
        std::error_code made;
        switch (c.kind) {
        case Kind::Nothing:
            break;
        case Kind::File:
            WriteFile(name, "left by a killed run");
            break;
        case Kind::HeldFile: {
            bool taken = false;
            FILE* file = mp4native::OpenNewHeld(name, taken, hold);
            ASSERT_NE(file, nullptr) << mp4native::LastError();
            ASSERT_GE(std::fputs("held", file), 0);
            ASSERT_EQ(std::fclose(file), 0);
            break;
        }
        case Kind::Folder:
            fs::create_directory(at);
            WriteFile(name + "/inner", "inner");
            break;
        case Kind::HardLink:
            fs::create_hard_link(PathOf(elsewhereFile), at, made);
            break;
        case Kind::LinkToFile:
            fs::create_symlink(PathOf(elsewhereFile), at, made);
            break;
        case Kind::LinkToFolder:
            fs::create_directory_symlink(elsewhere.path() / "folder", at, made);
            break;
        case Kind::Dangling:
            fs::create_symlink(elsewhere.path() / "missing", at, made);
            break;
        }
        // The Windows build's C++ library makes no links (nor does Wine's system).
        if (made == std::errc::function_not_supported) {
            std::printf("(%s left out: links cannot be made here)\n", c.label);
            continue;
        }
        ASSERT_FALSE(made) << made.message();

        EXPECT_EQ(mp4native::RemoveAbandoned(name, mp4native::UntoldOwner::Keep), c.found);
        const bool gone = c.found == Leftover::None;
        EXPECT_EQ(fs::exists(fs::symlink_status(at)), !gone);
        if (c.kind == Kind::HeldFile) {
            EXPECT_EQ(Contents(name), "held");
        }
        if (c.kind == Kind::Folder) {
            EXPECT_EQ(Contents(name + "/inner"), "inner");
        }
        EXPECT_EQ(elsewhere.Listing(), elsewhereBefore);
        EXPECT_EQ(Contents(elsewhereFile), "elsewhere");
        EXPECT_EQ(Contents(Utf8Name(elsewhere, "folder/inner")), "inner");
        // What stays refuses a new file at the name; a name cleared takes one.
        bool taken = false;
        mp4native::Hold next = mp4native::NoHold;
        FILE* file = mp4native::OpenNewHeld(name, taken, next);
        EXPECT_EQ(file != nullptr, gone);
        if (file) {
            std::fclose(file);
            EXPECT_TRUE(mp4native::RemoveHeld(name, next));
        }
        if (hold != mp4native::NoHold) {
            EXPECT_TRUE(mp4native::RemoveHeld(name, hold));
        }
    }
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
