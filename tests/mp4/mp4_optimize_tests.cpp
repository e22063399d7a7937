// The optimisation pass's temporary file (a short sibling name, exclusive, not
// left behind by a killed run) and the inputs it refuses rather than lose media.
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mp4.h"
#include "mp4_file_io.h"
#include "mp4_optimize.h"
#include "mp4_test_support.h"

namespace {

// Each sample has distinct bytes and a size from 200 to 299, within the 400-byte frame.
void WriteTrack(const std::string& path, int samples = 50)
{
    MP4FileHandle file = MP4CreateEx(path.c_str());
    MP4TrackId track = MP4AddAudioTrack(file, 44100, 1024);
    std::vector<uint8_t> frame(400);
    for (int i = 0; i < samples; ++i) {
        for (size_t b = 0; b < frame.size(); ++b)
            frame[b] = static_cast<uint8_t>(i * 7 + b);
        MP4WriteSample(file, track, frame.data(), 200 + i % 100);
    }
    MP4SetMetadataName(file, "name");
    MP4Close(file);
}

// Sorted, so comparisons do not depend on directory order.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// `temp` is the pass's input and the only entry each test expects to remain besides its outputs.
class OptimizeFile : public ::testing::Test {
protected:
    testcommon::TempFolder dir;
    std::string folder = (dir / "").string();
    std::string temp = (dir / "in.m4a.tmp").string();
};

TEST_F(OptimizeFile, FinalNameNearTheFileSystemLimit)
{
    WriteTrack(temp);
    // Lengths count the whole final leaf, ".m4a" included, up to 255; the pass must still succeed
    // and leave nothing else behind.
    for (size_t length : {200, 242, 250, 255}) {
        SCOPED_TRACE(length);
        std::string base(length - 4, 'x');
        std::string final = (dir / (base + ".m4a")).string();
        ASSERT_TRUE(MP4Optimize(temp.c_str(), final.c_str(), MP4_DETAILS_ERROR));
        EXPECT_FALSE(ReadBytes(final).empty());
        ASSERT_TRUE(std::filesystem::remove(final));
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"in.m4a.tmp"});
    }
}

TEST_F(OptimizeFile, TemporaryNamesAreShortAndTiedToTheFinalName)
{
    std::string a = MP4OptimizeTempName("/x/y/" + std::string(250, 'a'), 0);
    EXPECT_EQ(a.rfind("/x/y/", 0), 0u);
    // After the five-character folder "/x/y/", at most 27 characters remain for the leaf, however
    // long the final name.
    EXPECT_LE(a.size() - 5, 27u);
    // The same final name and attempt give the same name; another attempt or final name gives a
    // different one.
    EXPECT_EQ(a, MP4OptimizeTempName("/x/y/" + std::string(250, 'a'), 0));
    EXPECT_NE(a, MP4OptimizeTempName("/x/y/" + std::string(250, 'a'), 1));
    EXPECT_NE(a, MP4OptimizeTempName("/x/y/" + std::string(250, 'b'), 0));
    EXPECT_EQ(MP4OptimizeTempName("plain.m4a", 2).find('/'), std::string::npos);
}

// Here only '/' separates folders: a backslash belongs to the file's own name.
TEST_F(OptimizeFile, TemporaryNameStaysInTheFinalNamesFolder)
{
    // Only '/' counts: 'C:song.m4a' is a bare name with folder "".
    struct Case {
        std::string finalName, folder;
    } cases[] = {
        {"/x/y/song.m4a", "/x/y/"},    {"rel/song.m4a", "rel/"}, {"song.m4a", ""},
        {"/x/back\\slash.m4a", "/x/"}, {"C:song.m4a", ""},
    };
    for (const auto& c : cases) {
        std::string name = MP4OptimizeTempName(c.finalName, 0);
        EXPECT_EQ(name.rfind(c.folder, 0), 0u) << c.finalName;
        // Nothing after the folder holds a separator, so the temporary file sits directly in the
        // final name's folder.
        EXPECT_EQ(name.find_first_of("/\\", c.folder.size()), std::string::npos) << c.finalName;
    }
}

// A run killed while it rewrites leaves its temporary file; the next run for the
// same final name removes it.
TEST_F(OptimizeFile, KilledRunsLeftoversGoWithTheNextRun)
{
    WriteTrack(temp);
    std::string final = (dir / "song.m4a").string();
    for (unsigned attempt : {0u, 3u}) {
        // Each child takes one attempt's name, writes 100 bytes and kills itself, so no cleanup of
        // its own runs; a failed open exits normally and fails the WIFSIGNALED check.
        pid_t child = fork();
        if (child == 0) {
            MP4OutputFile held;
            if (held.OpenNew(MP4OptimizeTempName(final, attempt))) {
                uint8_t junk[100] = {};
                held.Write(junk, sizeof junk);
                raise(SIGKILL);
            }
            _exit(1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    // The input plus the leftovers of attempts 0 and 3.
    ASSERT_EQ(FolderEntries(folder).size(), 3u);
    ASSERT_TRUE(MP4Optimize(temp.c_str(), final.c_str()));
    // Both leftovers are gone, not only the one at attempt 0.
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"in.m4a.tmp", "song.m4a"}));
}

// A name that a running pass holds (the same track optimised twice at once, or
// another final name whose hash meets) is left alone and the next one taken.
TEST_F(OptimizeFile, HeldTemporaryNameIsLeftAlone)
{
    WriteTrack(temp);
    std::string final = (dir / "song.m4a").string();
    std::string heldName = MP4OptimizeTempName(final, 0);
    MP4OutputFile held;
    // The hold outlasts Close below and lasts until Abandon.
    ASSERT_TRUE(held.OpenNew(heldName));
    uint8_t mark[3] = {1, 2, 3};
    held.Write(mark, sizeof mark);
    held.Close();
    // The pass must skip the held name and leave its three bytes untouched.
    ASSERT_TRUE(MP4Optimize(temp.c_str(), final.c_str()));
    EXPECT_EQ(ReadBytes(heldName), Bytes({1, 2, 3}));
    EXPECT_EQ(MP4OutputFile::RemoveAbandoned(heldName), mp4native::Leftover::Held);
    // Abandon releases the hold and removes the file, so it no longer reads back.
    held.Abandon();
    EXPECT_TRUE(ReadBytes(heldName).empty());
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"in.m4a.tmp", "song.m4a"}));
}

// The pass's names follow the working names' leftover rule: whatever stands at the first
// name goes unless it is held or a folder, and the pass takes the next name then. Nothing
// outside the folder is touched.
TEST_F(OptimizeFile, WhatStandsAtTheFirstNameFollowsTheLeftoverRule)
{
    enum class Kind { File, HeldFile, Folder, HardLink, LinkToFolder, Fifo, Socket };
    const struct {
        Kind kind;
        const char* label;
        // `stays` marks what the pass must leave: only a held file and a folder.
        bool stays;
    } cases[] = {
        {Kind::File, "a file nobody holds", false},
        {Kind::HeldFile, "a file a running pass holds", true},
        {Kind::Folder, "a folder", true},
        {Kind::HardLink, "a hard link to a file outside", false},
        {Kind::LinkToFolder, "a link to a folder outside", false},
        {Kind::Fifo, "a FIFO", false},
        {Kind::Socket, "a socket", false},
    };
    WriteTrack(temp);
    const std::string final = (dir / "song.m4a").string();
    const std::string first = MP4OptimizeTempName(final, 0);
    // Listed before the cases, this folder shows whether any link was followed.
    testcommon::TempFolder outside;
    WriteAll((outside / "file").string(), Bytes({1, 2, 3}));
    std::filesystem::create_directory(outside / "folder");
    WriteAll((outside / "folder" / "inner").string(), Bytes({4, 5}));
    const std::vector<std::string> outsideBefore = outside.Listing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Declared per case, so only HeldFile opens it; Abandon at the end resets every case.
        MP4OutputFile held;
        switch (c.kind) {
        case Kind::File:
            WriteAll(first, Bytes({9}));
            break;
        case Kind::HeldFile:
            ASSERT_TRUE(held.OpenNew(first));
            break;
        case Kind::Folder:
            std::filesystem::create_directory(first);
            WriteAll(first + "/inner", Bytes({6}));
            break;
        case Kind::HardLink:
            std::filesystem::create_hard_link(outside / "file", first);
            break;
        case Kind::LinkToFolder:
            std::filesystem::create_directory_symlink(outside / "folder", first);
            break;
        case Kind::Fifo:
            ASSERT_EQ(mkfifo(first.c_str(), 0644), 0);
            break;
        case Kind::Socket:
            ASSERT_EQ(mknod(first.c_str(), S_IFSOCK | 0644, 0), 0);
            break;
        }
        ASSERT_TRUE(MP4Optimize(temp.c_str(), final.c_str()));
        std::vector<std::string> expected = {"in.m4a.tmp", "song.m4a"};
        if (c.stays)
            expected.push_back(std::filesystem::path(first).filename().string());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FolderEntries(folder), expected);
        if (c.kind == Kind::Folder) {
            EXPECT_EQ(ReadBytes(first + "/inner"), Bytes({6}));
        }
        EXPECT_EQ(outside.Listing(), outsideBefore);
        EXPECT_EQ(ReadBytes((outside / "file").string()), Bytes({1, 2, 3}));
        // Count 1 means only the name at `first` was removed, not the outside file.
        EXPECT_EQ(std::filesystem::hard_link_count(outside / "file"), 1u);
        held.Abandon();
        // Clears whatever the case left and the final file, so each case starts from the same
        // folder.
        std::filesystem::remove_all(first);
        std::filesystem::remove(final);
    }
}

TEST_F(OptimizeFile, AllNamesHeldFailsCleanly)
{
    WriteTrack(temp);
    std::string final = (dir / "song.m4a").string();
    std::vector<std::unique_ptr<MP4OutputFile>> held;
    // Holding all MP4OptimizeTempNames names leaves the pass no name to take.
    for (unsigned attempt = 0; attempt < MP4OptimizeTempNames; ++attempt) {
        held.push_back(std::make_unique<MP4OutputFile>());
        ASSERT_TRUE(held.back()->OpenNew(MP4OptimizeTempName(final, attempt)));
    }
    EXPECT_FALSE(MP4Optimize(temp.c_str(), final.c_str()));
    // Once the holders are destroyed only the input is expected: their files go with them, and the
    // failed pass wrote no final file.
    held.clear();
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"in.m4a.tmp"});
}

// A fragmented file keeps its media in 'moof'/'mdat' pairs that the pass does not
// carry: it is refused, and an older final file stays.
TEST_F(OptimizeFile, FragmentedFilesAreRefused)
{
    WriteTrack(temp);
    const std::vector<uint8_t> plain = ReadBytes(temp);
    // 'trex' for track 1: sample description 1, default duration 0x400 = 1024, size and flags 0.
    const auto trex = Box(
        "trex", Bytes({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A 'moof' holding only an 'mfhd' with sequence 1, then a 300-byte 'mdat'.
    const auto fragment =
        Concat({Box("moof", Concat({Box("mfhd", Bytes({0, 0, 0, 0, 0, 0, 0, 1}))})),
                Box("mdat", std::vector<uint8_t>(300, 0x55))});
    std::vector<uint8_t> withMvex = plain, withMoof = plain, both = plain;
    AppendToMoov(&withMvex, Box("mvex", trex));
    withMoof.insert(withMoof.end(), fragment.begin(), fragment.end());
    AppendToMoov(&both, Box("mvex", trex));
    both.insert(both.end(), fragment.begin(), fragment.end());

    std::string ffmpegFile = (dir / "ffmpeg-frag.m4a").string();
    // With empty_moov FFmpeg writes a 'moov' that carries no samples, all media following in
    // fragments.
    ASSERT_EQ(
        testcommon::RunCommand(
            "ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=3 -c:a aac "
            "-movflags frag_keyframe+empty_moov -frag_duration 200000 -f mp4 '" +
            ffmpegFile + "'")
            .status,
        0);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"'mvex' in 'moov'", withMvex},
        {"top-level 'moof'", withMoof},
        {"both", both},
        {"FFmpeg frag_keyframe+empty_moov", ReadBytes(ffmpegFile)},
    };
    std::filesystem::remove(ffmpegFile);
    // The unmodified input still optimises, so each refusal below comes from the added fragments.
    ASSERT_TRUE(MP4Optimize(temp.c_str(), (dir / "plain.m4a").string().c_str()));
    std::filesystem::remove((dir / "plain.m4a").string());
    std::string final = (dir / "out.m4a").string();
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // Guards against a short or empty FFmpeg output, which would test nothing.
        ASSERT_GT(bytes.size(), 1000u);
        WriteAll(temp, bytes);
        // An older final file holds {9, 9}; the refused pass must leave it as it was and leave no
        // temporary file.
        WriteAll(final, Bytes({9, 9}));
        EXPECT_FALSE(MP4Optimize(temp.c_str(), final.c_str()));
        EXPECT_EQ(ReadBytes(final), Bytes({9, 9}));
        EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"in.m4a.tmp", "out.m4a"}));
    }
}

}  // namespace
