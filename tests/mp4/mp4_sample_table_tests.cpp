// Sample tables at their edges: offsets that move past 4 GiB while a file is
// optimised, and tracks whose samples hold no bytes.
#include "mp4.h"
#include "mp4_property.h"
#include "mp4_test_support.h"

namespace {

// The optimisation pass moves chunk offsets in the 'stco' table it read; one
// that lands past 4 GiB must stay whole so that the track gets a 'co64'.
TEST(SampleTables, ChunkOffsetPastFourGigabytesIsKeptWhole)
{
    MP4IntegerProperty count("entryCount", 4);
    MP4TableProperty offsets("entries", &count, 1, 4);
    offsets.SetCells(std::vector<uint32_t>{0x1000, 0x2000, 0x3000});
    offsets.SetCell(1, 0, 0x100000010ull);
    offsets.SetCell(2, 0, 0x200000020ull);
    EXPECT_EQ(offsets.Cell(0, 0), 0x1000u);
    EXPECT_EQ(offsets.Cell(1, 0), 0x100000010ull);
    EXPECT_EQ(offsets.Cell(2, 0), 0x200000020ull);
    EXPECT_EQ(offsets.Rows(), 3u);
    EXPECT_EQ(count.Value(), 3u);

    // 16-bit sizes grow the same way, step by step.
    MP4IntegerProperty sizeCount("sampleCount", 4);
    MP4TableProperty sizes("entries", &sizeCount, 1, 4);
    sizes.SetCells(std::vector<uint16_t>{1, 2});
    sizes.SetCell(0, 0, 70000);
    sizes.SetCell(1, 0, 0x123456789ull);
    EXPECT_EQ(sizes.Cell(0, 0), 70000u);
    EXPECT_EQ(sizes.Cell(1, 0), 0x123456789ull);
}

// Size 0 in 'stsz' means "a table follows", so samples of no bytes are listed.
TEST(SampleTables, SamplesWithoutBytesKeepTheirSizeTable)
{
    testcommon::TempFolder dir;
    std::string temp = (dir / "empty.m4a.tmp").string(), final = (dir / "empty.m4a").string();
    MP4FileHandle file = MP4CreateEx(temp.c_str());
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
    MP4TrackId track = MP4AddAudioTrack(file, 44100, 1024);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(MP4WriteSample(file, track, nullptr, 0));
    MP4Close(file);

    const std::string stsz = "moov.trak.mdia.minf.stbl.stsz";
    EXPECT_EQ(FindBox(ReadBytes(temp), stsz),
              Box("stsz",
                  Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    ASSERT_TRUE(MP4Optimize(temp.c_str(), final.c_str()));
    EXPECT_EQ(FindBox(ReadBytes(final), stsz), FindBox(ReadBytes(temp), stsz));
    MP4FileHandle read = MP4Read(final.c_str());
    ASSERT_NE(read, MP4_INVALID_FILE_HANDLE);
    uint64_t samples = 0;
    EXPECT_TRUE(MP4GetIntegerProperty(read, (stsz + ".sampleCount").c_str(), &samples));
    EXPECT_EQ(samples, 3u);
    MP4Close(read);
}

}  // namespace
