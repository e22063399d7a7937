// The boxes MP4Close writes for a movie with one AAC track, byte for byte, as
// ISO/IEC 14496-12 and -14 lay them out: headers with their durations, the
// handler, the sample entry with its descriptors and bit rates, the run-length
// sample tables.
#include <algorithm>

#include "mp4.h"
#include "mp4_test_support.h"

namespace {

// Big-endian four bytes, e.g. 90000 gives 00 01 5F 90.
std::vector<uint8_t> Be32(uint32_t v)
{
    return Bytes({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
}

std::vector<uint8_t> Zeros(size_t n)
{
    return std::vector<uint8_t>(n, 0);
}

// The unity transform of ISO/IEC 14496-12: 1.0 in 16.16 on the diagonal, and 0x40000000, which is
// 1.0 in 2.30, in the last place.
const std::vector<uint8_t> Matrix =
    Concat({Be32(0x00010000), Zeros(12), Be32(0x00010000), Zeros(12), Be32(0x40000000)});

TEST(MovieBoxes, OneAacTrackByteForByte)
{
    testcommon::TempFolder dir;
    std::string temp = (dir / "movie.m4a.tmp").string(), final = (dir / "movie.m4a").string();
    MP4FileHandle file = MP4CreateEx(temp.c_str());
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
    // The movie's scale differs from the track's 44100, so durations in 'mvhd' and 'tkhd' must be
    // converted.
    ASSERT_TRUE(MP4SetTimeScale(file, 90000));
    MP4SetAudioProfileLevel(file, 0x29);
    // With no fixed duration each write passes its own: 3 × 1024 + 2048 = 5120 ticks.
    MP4TrackId track = MP4AddAudioTrack(file, 44100, MP4_INVALID_DURATION);
    ASSERT_EQ(track, 1u);
    const uint8_t config[2] = {0x12, 0x10};
    ASSERT_TRUE(MP4SetTrackESConfiguration(file, track, config, 2));
    std::vector<uint8_t> sample(200, 0x5A);
    const uint32_t sizes[] = {100, 100, 200, 100};
    const MP4Duration durations[] = {1024, 1024, 1024, 2048};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(MP4WriteSample(file, track, sample.data(), sizes[i], durations[i]));
    MP4Close(file);
    ASSERT_TRUE(MP4Optimize(temp.c_str(), final.c_str()));
    std::vector<uint8_t> bytes = ReadBytes(final);

    // 5120 ticks at 44100 Hz are 10448.98 ticks at 90000 Hz: rounded once.
    const uint32_t movieDuration = 10449;
    // After zero version, flags and times: scale, duration, rate 1.0, volume 1.0, matrix, then
    // next track ID 2.
    EXPECT_EQ(FindBox(bytes, "moov.mvhd"),
              Box("mvhd", Concat({Zeros(12), Be32(90000), Be32(movieDuration), Be32(0x00010000),
                                  Bytes({1, 0}), Zeros(10), Matrix, Zeros(24), Be32(2)})));
    EXPECT_EQ(FindBox(bytes, "moov.iods"),
              Box("iods", Bytes({0, 0, 0, 0, 0x10, 7, 0x00, 0x4F, 0xFF, 0xFF, 0x29, 0xFF, 0xFF})));
    // Flags 1 enable the track; its duration is in the movie's scale, the same 10449 ticks.
    EXPECT_EQ(
        FindBox(bytes, "moov.trak.tkhd"),
        Box("tkhd", Concat({Bytes({0, 0, 0, 1}), Zeros(8), Be32(1), Zeros(4), Be32(movieDuration),
                            Zeros(8), Zeros(4), Bytes({1, 0, 0, 0}), Matrix, Zeros(8)})));
    // The media header keeps the track's own scale and the unconverted 5120 ticks.
    EXPECT_EQ(FindBox(bytes, "moov.trak.mdia.mdhd"),
              Box("mdhd", Concat({Zeros(12), Be32(44100), Be32(5120), Bytes({0x55, 0xC4, 0, 0})})));
    // Zeros(13) are 12 reserved bytes and the empty name's terminating zero.
    EXPECT_EQ(FindBox(bytes, "moov.trak.mdia.hdlr"),
              Box("hdlr", Concat({Zeros(8), Bytes({'s', 'o', 'u', 'n'}), Zeros(13)})));
    EXPECT_EQ(FindBox(bytes, "moov.trak.mdia.minf.smhd"), Box("smhd", Zeros(8)));
    // One 'url ' entry with flag 1, meaning the media is in this same file.
    EXPECT_EQ(
        FindBox(bytes, "moov.trak.mdia.minf.dinf"),
        Box("dinf", Box("dref", Concat({Zeros(4), Be32(1), Box("url ", Bytes({0, 0, 0, 1}))}))));

    // Buffer size: the largest sample; both bit rates: 500 bytes in 5120/44100 s.
    const auto esds =
        Box("esds",
            Bytes({0, 0, 0,    0,    0x03, 25, 0,    0,    0,    0x04, 17,   0x40, 0x15, 0, 0, 200,
                   0, 0, 0x86, 0x95, 0,    0,  0x86, 0x95, 0x05, 2,    0x12, 0x10, 0x06, 1, 2}));
    // Be32(44100) then two zeros yields two reserved zero bytes and 44100 in 16.16; the 'esds' bit
    // rates are 0x8695 = 34453, i.e. 4000 bits over 0.1161 s.
    const auto mp4a =
        Box("mp4a", Concat({Zeros(6), Bytes({0, 1}), Zeros(8), Bytes({0, 2, 0, 16, 0, 0}),
                            Be32(44100), Zeros(2), esds}));
    EXPECT_EQ(FindBox(bytes, "moov.trak.mdia.minf.stbl.stsd"),
              Box("stsd", Concat({Zeros(4), Be32(1), mp4a})));
    EXPECT_EQ(FindBox(bytes, "moov.trak.mdia.minf.stbl.stts"),
              Box("stts", Concat({Zeros(4), Be32(2), Be32(3), Be32(1024), Be32(1), Be32(2048)})));
    // Default size 0, so each of the 4 samples has its own entry.
    EXPECT_EQ(FindBox(bytes, "moov.trak.mdia.minf.stbl.stsz"),
              Box("stsz", Concat({Zeros(8), Be32(4), Be32(100), Be32(100), Be32(200), Be32(100)})));
    // From chunk 1 on, 4 samples per chunk: all samples sit in one chunk.
    EXPECT_EQ(FindBox(bytes, "moov.trak.mdia.minf.stbl.stsc"),
              Box("stsc", Concat({Zeros(4), Be32(1), Be32(1), Be32(4), Be32(1)})));
    std::vector<uint8_t> mdat = FindBox(bytes, "mdat");
    ASSERT_EQ(mdat.size(), 8u + 500u);
    // The payload begins 8 bytes after the 'mdat' header; the single chunk offset must point
    // there.
    size_t media =
        static_cast<size_t>(std::search(bytes.begin(), bytes.end(), mdat.begin(), mdat.end()) -
                            bytes.begin()) +
        8;
    EXPECT_EQ(FindBox(bytes, "moov.trak.mdia.minf.stbl.stco"),
              Box("stco", Concat({Zeros(4), Be32(1), Be32(uint32_t(media))})));
    // The offset fits in 32 bits, so no 'co64' is written.
    EXPECT_TRUE(FindBox(bytes, "moov.trak.mdia.minf.stbl.co64").empty());
}

}  // namespace
