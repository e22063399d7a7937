// Malformed files: every one is refused with a result (null handle, false),
// never a crash, a hang or an allocation the file does not justify.
#include <algorithm>
#include <cstring>

#include "mp4.h"
#include "mp4_test_support.h"

namespace {

// Writes `value` big-endian into the four bytes from `at`, e.g. 0x40000000 becomes 40 00 00 00;
// `at + 4` must stay within `bytes`.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Each test starts from the one well-formed optimised file in `good` and corrupts a copy of it, so
// a refusal traces back to the single field a case patches.
class Malformed : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string path = (dir / "good.m4a").string();
        MP4FileHandle file = MP4CreateEx(path.c_str());
        MP4TrackId track = MP4AddAudioTrack(file, 44100, 1024);
        const uint8_t config[2] = {0x12, 0x10};
        MP4SetTrackESConfiguration(file, track, config, 2);
        std::vector<uint8_t> sample(300, 0x55);
        // Sample sizes cycle through 200..249, all within the 300-byte buffer.
        for (int i = 0; i < 200; ++i)
            MP4WriteSample(file, track, sample.data(), 200 + i % 50);
        MP4SetMetadataName(file, "name");
        MP4Close(file);
        ASSERT_TRUE(MP4Optimize(path.c_str(), (path + ".opt").c_str()));
        good = ReadBytes(path + ".opt");
        ASSERT_FALSE(good.empty());
    }

    // Offset of the header of the box at `path` in `good`.
    size_t OffsetOf(const std::string& path)
    {
        std::vector<uint8_t> box = FindBox(good, path);
        EXPECT_FALSE(box.empty()) << path;
        // Returns where the box's own bytes first occur; if FindBox found nothing, std::search
        // with an empty range returns the start, giving 0 besides the failed expectation.
        return static_cast<size_t>(std::search(good.begin(), good.end(), box.begin(), box.end()) -
                                   good.begin());
    }

    // Both the reader and the optimisation pass refuse the bytes.
    void ExpectRefused(const std::vector<uint8_t>& bytes)
    {
        std::string path = (dir / "bad.m4a").string();
        std::string out = (dir / "bad.out.m4a").string();
        WriteAll(path, bytes);
        // Both names are reused by every call, and MP4Close gets the handle whatever MP4Read
        // returned, the invalid handle included.
        MP4FileHandle file = MP4Read(path.c_str());
        EXPECT_EQ(file, MP4_INVALID_FILE_HANDLE);
        MP4Close(file);
        EXPECT_FALSE(MP4Optimize(path.c_str(), out.c_str()));
        // A refused pass must leave not even a partial output file.
        EXPECT_FALSE(std::filesystem::exists(out));
    }

    testcommon::TempFolder dir;
    std::vector<uint8_t> good;
};

TEST_F(Malformed, GoodFileReadsAndOptimizesAgainByteForByte)
{
    std::string path = (dir / "again.m4a").string();
    WriteAll(path, good);
    MP4FileHandle file = MP4Read(path.c_str());
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
    uint64_t timeScale = 0;
    EXPECT_TRUE(MP4GetIntegerProperty(file, "moov.trak[0].mdia.mdhd.timeScale", &timeScale));
    EXPECT_EQ(timeScale, 44100u);
    uint64_t count = 0;
    EXPECT_TRUE(MP4GetIntegerProperty(file, "moov.trak.mdia.minf.stbl.stsz.sampleCount", &count));
    EXPECT_EQ(count, 200u);
    // Only one track exists, so index 1 names nothing and the lookup fails.
    EXPECT_FALSE(MP4GetIntegerProperty(file, "moov.trak[1].tkhd.trackId", &count));
    EXPECT_FALSE(MP4SetMetadataName(file, "read only"));
    MP4Close(file);
    // Optimising an already optimised file in place must reproduce its bytes exactly.
    ASSERT_TRUE(MP4Optimize(path.c_str()));
    EXPECT_EQ(ReadBytes(path), good);
}

TEST_F(Malformed, BrokenHeadersAndSizes)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Taken from `good` once; every copy below shares its layout until patched.
    size_t moov = OffsetOf("moov");
    size_t udta = OffsetOf("moov.udta");
    size_t stsd = OffsetOf("moov.trak.mdia.minf.stbl.stsd");

    cases.push_back(
        {"truncated in the media", std::vector<uint8_t>(good.begin(), good.end() - 10)});
    // Three stray bytes are too few for an 8-byte box header.
    cases.push_back({"truncated header", Concat({good, Bytes({0, 0, 0})})});
    auto below = good;
    // A size of 4 is smaller than the 8-byte header it counts.
    Put32(below, udta, 4);
    cases.push_back({"size below the header", below});
    auto past = good;
    // Grows 'udta' by 1000 bytes, so it claims to run past the end of its parent.
    Put32(past, udta, static_cast<uint32_t>(FindBox(good, "moov.udta").size() + 1000));
    cases.push_back({"size past the parent", past});
    auto zero = good;
    // In ISO/IEC 14496-12 size 0 means the box runs to the end of the file, which a box nested in
    // 'moov' cannot do.
    Put32(zero, udta, 0);
    cases.push_back({"size 0 inside a box", zero});
    auto wide = good;
    // Size 1 announces a 64-bit size in the next eight bytes, which here are read from the start
    // of the box's own contents.
    Put32(wide, udta, 1);
    cases.push_back({"64-bit size below its header", wide});
    // A 20-byte 'uuid' has 12 bytes after its header, four short of the 16-byte extended type.
    auto uuid = Concat(
        {good, Bytes({0, 0, 0, 20, 'u', 'u', 'i', 'd', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})});
    cases.push_back({"uuid without room for its extended type", uuid});
    // Offset 12 in 'stsd' is its entry count; offset 16 in 'stsz' is its sample count (header 8,
    // version and flags 4, default size 4), and 0x7FFFFFFF claims far more than the 200 entries
    // present.
    auto entries = good;
    Put32(entries, stsd + 12, 0xFFFFFFF0);  // entry count is fine to hold, its entries are boxes
    Put32(entries, OffsetOf("moov.trak.mdia.minf.stbl.stsz") + 16, 0x7FFFFFFF);
    cases.push_back({"absurd sample count", entries});
    auto chunks = good;
    // 2^30 chunk entries of 4 bytes would need 4 GiB, far more than the file holds.
    Put32(chunks, OffsetOf("moov.trak.mdia.minf.stbl.stco") + 12, 0x40000000);
    cases.push_back({"absurd chunk count", chunks});
    auto garbage = good;
    garbage[moov + 4] = 'm';
    // A size of 9 gives 'moov' one byte of contents, cutting it off inside its first child's
    // header.
    Put32(garbage, moov, 9);
    cases.push_back({"top-level box cut short", garbage});
    auto noMoov = good;
    // Changing the type's first letter leaves the file with no 'moov' at all.
    noMoov[moov + 4] = 'x';
    cases.push_back({"no moov", noMoov});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(c.bytes);
    }
}

TEST_F(Malformed, ChunksOutsideTheFileOrTheTrack)
{
    auto offsets = good;
    // Offset 16 in 'stco' is the first chunk offset, moved far past the end of the file.
    Put32(offsets, OffsetOf("moov.trak.mdia.minf.stbl.stco") + 16, 0xFFFFFF00);
    // The first 'stsc' entry begins at offset 16 (header 8, version and flags 4, entry count 4)
    // with its first chunk, then samples per chunk at 20.
    auto runs = good;
    Put32(runs, OffsetOf("moov.trak.mdia.minf.stbl.stsc") + 20, 0x7FFFFFFF);  // samples per chunk
    auto order = good;
    Put32(order, OffsetOf("moov.trak.mdia.minf.stbl.stsc") + 16, 0);  // first chunk 0
    // Only the pass is checked here; every variant reuses the same two names.
    for (const auto* bytes : {&offsets, &runs, &order}) {
        std::string path = (dir / "chunks.m4a").string();
        std::string out = (dir / "chunks.out.m4a").string();
        WriteAll(path, *bytes);
        EXPECT_FALSE(MP4Optimize(path.c_str(), out.c_str()));
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(Malformed, DeepNesting)
{
    std::vector<uint8_t> inner = Box("free", {});
    // Wraps 'free' in 200 nested 'trak' boxes, a chain that must be refused rather than followed
    // to its end.
    for (int i = 0; i < 200; ++i)
        inner = Box("trak", inner);
    ExpectRefused(
        Concat({Box("ftyp", Bytes({'m', 'p', '4', '2', 0, 0, 0, 0})), Box("moov", inner)}));
}

// Every prefix of a good file (cut at many points) is handled without a crash.
TEST_F(Malformed, EveryTruncation)
{
    std::string path = (dir / "cut.m4a").string();
    std::string out = (dir / "cut.out.m4a").string();
    // The step 1 + length/16 grows with the length (0, 1, …, 16, 18, …), so cuts thin out in
    // larger files; the full length itself is never tried.
    for (size_t length = 0; length < good.size(); length += 1 + length / 16) {
        WriteAll(path, std::vector<uint8_t>(good.begin(), good.begin() + length));
        // The reader's result is not checked, only that the call returns; the pass must refuse
        // every prefix, the empty one included.
        MP4Close(MP4Read(path.c_str()));
        EXPECT_FALSE(MP4Optimize(path.c_str(), out.c_str())) << length;
    }
}

}  // namespace

namespace {

// A long track: its size table is large enough to stay on disk while the file
// is read; the pass still carries it (and everything else) through unchanged.
TEST(LongTrack, SizeTableReadFromDiskComesThroughUnchanged)
{
    testcommon::TempFolder dir;
    std::string temp = (dir / "long.m4a.tmp").string(), first = (dir / "first.m4a").string(),
                second = (dir / "second.m4a").string();
    MP4FileHandle file = MP4CreateEx(temp.c_str());
    MP4TrackId track = MP4AddAudioTrack(file, 44100, 1024);
    std::vector<uint8_t> frame(64);
    const int samples = 40000;  // a 160 KB size table
    for (int i = 0; i < samples; ++i) {
        frame[0] = static_cast<uint8_t>(i);
        // Sizes cycle through 1..64, within the 64-byte frame.
        ASSERT_TRUE(MP4WriteSample(file, track, frame.data(), 1 + i % 64));
    }
    MP4SetMetadataName(file, "long");
    MP4Close(file);
    ASSERT_TRUE(MP4Optimize(temp.c_str(), first.c_str()));
    // A second pass over the first one's output must change nothing.
    ASSERT_TRUE(MP4Optimize(first.c_str(), second.c_str()));
    std::vector<uint8_t> tempBytes = ReadBytes(temp), firstBytes = ReadBytes(first);
    EXPECT_EQ(ReadBytes(second), firstBytes);
    const std::string stsz = "moov.trak.mdia.minf.stbl.stsz";
    // 20 bytes of header, version and flags, fixed size and count, then 4 per sample: 160020 bytes
    // here.
    EXPECT_EQ(FindBox(firstBytes, stsz).size(), 20u + 4u * samples);
    EXPECT_EQ(FindBox(firstBytes, stsz), FindBox(tempBytes, stsz));
    EXPECT_EQ(FindBox(firstBytes, "mdat").size(), FindBox(tempBytes, "mdat").size());

    MP4FileHandle read = MP4Read(first.c_str());
    ASSERT_NE(read, MP4_INVALID_FILE_HANDLE);
    uint64_t count = 0;
    EXPECT_TRUE(MP4GetIntegerProperty(read, (stsz + ".sampleCount").c_str(), &count));
    EXPECT_EQ(count, uint64_t(samples));
    MP4Close(read);

    // A size table that claims more samples than the chunks hold is refused.
    std::vector<uint8_t> broken = firstBytes;
    std::vector<uint8_t> box = FindBox(broken, stsz);
    size_t at = static_cast<size_t>(
        std::search(broken.begin(), broken.end(), box.begin(), box.end()) - broken.begin());
    // Entries start at offset 20, so 20 + 4 × 100 = 420 is the top byte of sample 100's entry,
    // raising it to at least 0x7F000000.
    broken[at + 16 + 4 + 4 * 100] = 0x7F;  // sample 100 becomes huge
    WriteAll(temp, broken);
    EXPECT_FALSE(MP4Optimize(temp.c_str(), second.c_str()));
}

}  // namespace
