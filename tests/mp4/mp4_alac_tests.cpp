// The lossless plug-in's 'alac' track: the 72-byte entry, its paths, and that the
// optimisation pass keeps it byte for byte.
#include "mp4.h"
#include "mp4_alac.h"
#include "mp4_test_support.h"

namespace {

// The decoder configuration as the ALAC encoder gives it.
std::vector<uint8_t> Cookie(uint32_t rate, uint32_t averageBitRate)
{
    // Big-endian 32-bit encoding.
    auto be32 = [](uint32_t v) {
        return Bytes({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
    };
    // 28 fixed bytes, then the average bit rate and the sample rate, 36 bytes in all, matching the
    // 36 passed to MP4SetTrackBytesProperty.
    return Concat({Bytes({0,    0, 0, 0x24, 'a',  'l',  'a',  'c', 0, 0, 0, 0, 0,    0,
                          0x10, 0, 0, 0x10, 0x28, 0x0A, 0x0E, 2,   0, 0, 0, 0, 0x40, 0x07}),
                   be32(averageBitRate), be32(rate)});
}

struct AlacCase {
    uint32_t rate;
    // In both rows the six bytes, read as one big-endian number, equal rate × 65536. 96000 does
    // not fit in 16 bits, so its high part 1 lands in byte 31.
    std::vector<uint8_t> rateBytes;  // entry bytes 30 to 35
};

class AlacTrack : public ::testing::TestWithParam<AlacCase> {
protected:
    testcommon::TempFolder dir;
};

TEST_P(AlacTrack, EntryBytesAndOptimize)
{
    const AlacCase& c = GetParam();
    std::string temp = (dir / "a.m4a.tmp").string(), final = (dir / "a.m4a").string();
    char major[] = "M4A ";
    char b0[] = "M4A ", b1[] = "mp42", b2[] = "isom";
    char* brands[] = {b0, b1, b2};
    MP4FileHandle file = MP4CreateEx(temp.c_str(), 0, 0, 1, 1, major, 0, brands, 3);
    // The movie time scale equals the rate, so the mdhd checks below read values in samples.
    ASSERT_TRUE(MP4SetTimeScale(file, c.rate));
    MP4SetAudioProfileLevel(file, 15);
    MP4TrackId track = AddAlacAudioTrack(file, c.rate, MP4_INVALID_DURATION);
    ASSERT_NE(track, MP4_INVALID_TRACK_ID);
    ASSERT_TRUE(MP4SetTrackIntegerProperty(file, track, "mdia.minf.stbl.stsd.alac.channels", 2));
    ASSERT_TRUE(MP4SetTrackIntegerProperty(file, track, "mdia.minf.stbl.stsd.alac.sampleSize", 16));
    // The first configuration uses a placeholder bit rate; it is replaced after the samples, as an
    // encoder would do once the real rate is measured.
    std::vector<uint8_t> opening = Cookie(c.rate, c.rate * 32);
    ASSERT_TRUE(MP4SetTrackBytesProperty(file, track, "mdia.minf.stbl.stsd.alac.alacInfo",
                                         opening.data(), 36));
    // The call must fail; the test requires that this field of the entry cannot be set by this
    // path.
    EXPECT_FALSE(MP4SetTrackIntegerProperty(file, track, "mdia.minf.stbl.stsd.alac.reserved3", 1));
    std::vector<uint8_t> frame(1000, 0x11);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(MP4WriteSample(file, track, frame.data(), 1000, i == 9 ? 100 : 4096));
    // Same 36-byte size as the first, so the replacement fills the entry in place; only this
    // second cookie may appear in either file.
    std::vector<uint8_t> measured = Cookie(c.rate, 654321);
    ASSERT_TRUE(MP4SetTrackBytesProperty(file, track, "mdia.minf.stbl.stsd.alac.alacInfo",
                                         measured.data(), 36));
    MP4Close(file);
    ASSERT_TRUE(MP4Optimize(temp.c_str(), final.c_str()));

    // 30 fixed bytes then the 6 rate bytes: a 36-byte entry head that, with the 36-byte cookie,
    // makes the 72 bytes checked below.
    const auto head = Concat({Bytes({0, 0, 0, 0x48, 'a', 'l', 'a', 'c', 0, 0, 0, 0, 0,    0, 0,
                                     1, 0, 0, 0,    0,   0,   0,   0,   0, 0, 2, 0, 0x10, 0, 0}),
                              c.rateBytes});
    std::vector<uint8_t> entry = Concat({head, measured});
    ASSERT_EQ(entry.size(), 72u);
    const std::string path = "moov.trak.mdia.minf.stbl.stsd.alac";
    // The closed file and the optimised file must hold the identical entry.
    EXPECT_EQ(FindBox(ReadBytes(temp), path), entry);
    EXPECT_EQ(FindBox(ReadBytes(final), path), entry);

    MP4FileHandle read = MP4Read(final.c_str());
    ASSERT_NE(read, MP4_INVALID_FILE_HANDLE);
    uint64_t value = 0;
    EXPECT_TRUE(
        MP4GetIntegerProperty(read, "moov.trak.mdia.minf.stbl.stsd.alac.timeScale", &value));
    EXPECT_EQ(value, c.rate);
    EXPECT_TRUE(MP4GetIntegerProperty(read, "moov.trak.mdia.mdhd.timeScale", &value));
    EXPECT_EQ(value, c.rate);
    EXPECT_TRUE(MP4GetIntegerProperty(read, "moov.trak.mdia.mdhd.duration", &value));
    // 9 × 4096 + 100 samples, since the time scale is the rate.
    EXPECT_EQ(value, 9u * 4096 + 100);
    uint8_t* info = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(
        MP4GetBytesProperty(read, "moov.trak.mdia.minf.stbl.stsd.alac.alacInfo", &info, &size));
    // The cookie read back must be the second one, byte for byte.
    EXPECT_EQ(std::vector<uint8_t>(info, info + size), measured);
    // The buffer is released with the library's own free.
    MP4Free(info);
    MP4Close(read);
}

INSTANTIATE_TEST_SUITE_P(Rates, AlacTrack,
                         ::testing::Values(AlacCase{44100, Bytes({0, 0, 0xAC, 0x44, 0, 0})},
                                           AlacCase{96000, Bytes({0, 1, 0x77, 0, 0, 0})}));

// The entry of a 44100 Hz stereo 16-bit track right after the encoder's
// configuration is first set, as it reaches the file.
TEST(AlacTrackCalls, EntryAfterFirstConfiguration)
{
    testcommon::TempFolder dir;
    std::string path = (dir / "first.m4a").string();
    // Default creation arguments and no MP4Optimize: the entry is checked as MP4Close writes it.
    MP4FileHandle file = MP4CreateEx(path.c_str());
    MP4TrackId track = AddAlacAudioTrack(file, 44100, MP4_INVALID_DURATION);
    const std::vector<uint8_t> cookie =
        Bytes({0x00, 0x00, 0x00, 0x24, 0x61, 0x6C, 0x61, 0x63, 0x00, 0x00, 0x00, 0x00,
               0x00, 0x00, 0x10, 0x00, 0x00, 0x10, 0x28, 0x0A, 0x0E, 0x02, 0x00, 0x00,
               0x00, 0x00, 0x40, 0x07, 0x00, 0x15, 0x88, 0x80, 0x00, 0x00, 0xAC, 0x44});
    ASSERT_TRUE(MP4SetTrackBytesProperty(file, track, "mdia.minf.stbl.stsd.alac.alacInfo",
                                         cookie.data(), 36));
    MP4Close(file);
    // The 36 leading entry bytes, then the cookie exactly as given.
    EXPECT_EQ(
        FindBox(ReadBytes(path), "moov.trak.mdia.minf.stbl.stsd.alac"),
        Concat({Bytes({0x00, 0x00, 0x00, 0x48, 0x61, 0x6C, 0x61, 0x63, 0,    0,    0,    0,
                       0,    0,    0x00, 0x01, 0x00, 0x00, 0,    0,    0,    0,    0,    0,
                       0x00, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0xAC, 0x44, 0x00, 0x00}),
                cookie}));
}

TEST(AlacTrackCalls, SecondTrackAndReadOnlyFile)
{
    testcommon::TempFolder dir;
    std::string path = (dir / "two.m4a").string();
    // A null handle gets the invalid track id.
    EXPECT_EQ(AddAlacAudioTrack(nullptr, 44100, MP4_INVALID_DURATION), MP4_INVALID_TRACK_ID);
    MP4FileHandle file = MP4CreateEx(path.c_str());
    MP4TrackId first = AddAlacAudioTrack(file, 44100, MP4_INVALID_DURATION);
    MP4TrackId second = AddAlacAudioTrack(file, 48000, MP4_INVALID_DURATION);
    EXPECT_NE(first, second);
    MP4Close(file);
    std::vector<uint8_t> bytes = ReadBytes(path);
    for (const char* trak : {"moov.trak[0]", "moov.trak[1]"}) {
        std::vector<uint8_t> stsd = FindBox(bytes, std::string(trak) + ".mdia.minf.stbl.stsd");
        // The 'stsd' header (8), version and flags (4) and entry count (4) make 16 bytes, followed
        // by one 72-byte entry.
        ASSERT_EQ(stsd.size(), 16u + 72u);
        // Low byte of the big-endian entry count.
        EXPECT_EQ(stsd[15], 1);  // entry count
    }
    MP4FileHandle read = MP4Read(path.c_str());
    ASSERT_NE(read, MP4_INVALID_FILE_HANDLE);
    EXPECT_EQ(AddAlacAudioTrack(read, 44100, MP4_INVALID_DURATION), MP4_INVALID_TRACK_ID);
    MP4Close(read);
    EXPECT_EQ(ReadBytes(path), bytes);
}

}  // namespace
