// Files from other writers that FFmpeg reads: a QuickTime-style 'meta' (no version
// and flags) and boxes whose fields do not parse come through MP4Optimize byte
// for byte instead of making the whole file unreadable.
#include <cstring>

#include "common/ffmpeg_judge.h"
#include "mp4.h"
#include "mp4_test_support.h"

namespace {

std::vector<uint8_t> QuickTimeMeta(const char* title)
{
    const auto hdlr =
        Box("hdlr", Bytes({0,   0,   0,   0, 'm', 'h', 'l', 'r', 'm', 'd', 'i', 'r', 'a',
                           'p', 'p', 'l', 0, 0,   0,   0,   0,   0,   0,   0,   0}));
    std::vector<uint8_t> value = Bytes({0, 0, 0, 1, 0, 0, 0, 0});
    value.insert(value.end(), title, title + std::strlen(title));
    return Box("meta", Concat({hdlr, Box("ilst", Box("\xA9nam", Box("data", value)))}));
}

class ForeignFile : public ::testing::Test {
protected:
    testcommon::TempFolder dir;
    std::string temp = (dir / "in.m4a").string(), final = (dir / "out.m4a").string();

    // A track of the library's own, no items.
    std::vector<uint8_t> LibraryFile()
    {
        MP4FileHandle file = MP4CreateEx(temp.c_str());
        MP4TrackId track = MP4AddAudioTrack(file, 44100, 1024);
        std::vector<uint8_t> frame(300);
        for (int i = 0; i < 20; ++i) {
            frame.assign(frame.size(), static_cast<uint8_t>(i));
            MP4WriteSample(file, track, frame.data(), 100 + i);
        }
        MP4Close(file);
        return ReadBytes(temp);
    }
};

TEST_F(ForeignFile, QuickTimeMetaAndUnparsedBoxesComeThroughUnchanged)
{
    std::vector<uint8_t> bytes = LibraryFile();
    const auto movieMeta = QuickTimeMeta("movie");
    const auto udta = Box(
        "udta",
        Concat({QuickTimeMeta("qt"),
                Box("smhd", Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4})),
                Box("\xA9"
                    "cmt",
                    Bytes({0, 1}))}));
    AppendToMoov(&bytes, movieMeta);
    AppendToMoov(&bytes, udta);
    WriteAll(temp, bytes);
    ASSERT_TRUE(MP4Optimize(temp.c_str(), final.c_str(), MP4_DETAILS_ERROR));
    const auto after = ReadBytes(final);
    EXPECT_EQ(FindBox(after, "moov.meta"), movieMeta);
    EXPECT_EQ(FindBox(after, "moov.udta"), udta);
    EXPECT_EQ(testcommon::Probe(final)["format.TAG:title"], "qt");
    // The sample bytes are where the new offsets say: FFmpeg decodes every frame.
    const testcommon::ProbeReport probe = testcommon::Probe(final, "a:0", true);
    EXPECT_EQ(probe["format.nb_streams"], "1") << probe.text;
    EXPECT_EQ(probe["nb_read_packets"], "20") << probe.text;
}

// FFmpeg's QuickTime file with 'mdta' keys ('keys' and items named by index).
TEST_F(ForeignFile, FFmpegMovWithMetadataKeys)
{
    ASSERT_EQ(testcommon::RunCommand(
                  "ffmpeg -nostdin -loglevel error -f lavfi -i sine=duration=1 -c:a aac "
                  "-metadata title=xyz "
                  "-movflags use_metadata_tags -f mov '" +
                  temp + "'")
                  .status,
              0);
    ASSERT_TRUE(MP4Optimize(temp.c_str(), final.c_str(), MP4_DETAILS_ERROR));
    EXPECT_EQ(FindBox(ReadBytes(final), "moov.meta"), FindBox(ReadBytes(temp), "moov.meta"));
    EXPECT_EQ(testcommon::Probe(final)["format.TAG:title"], "xyz");
}

}  // namespace
