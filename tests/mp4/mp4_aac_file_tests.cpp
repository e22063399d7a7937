// A real AAC track written through the library, judged by outside tools:
// ffprobe and ffmpeg (stream facts, clean decode), mutagen (items and their data
// flags) and AtomicParsley (item listing).
#include <cstring>

#include "common/ffmpeg_judge.h"
#include "common/mutagen_judge.h"
#include "mp4.h"
#include "mp4_test_support.h"

namespace {

// One parsed ADTS stream: the AAC payloads with their headers cut off, ready to be written as MP4
// samples, plus the stream facts taken from the first frame.
struct AdtsStream {
    // Each entry is one frame without its 7- or 9-byte ADTS header, in file order.
    std::vector<std::vector<uint8_t>> frames;
    // Two bytes built from the first frame's header; later frames are assumed to match and are not
    // checked.
    std::vector<uint8_t> audioSpecificConfig;
    // 0 when the header's frequency index is past the 13-entry table.
    unsigned sampleRate = 0;
    unsigned channels = 0;
};

// Walks frames back to back and stops quietly, without an error, at the first bad sync word or
// truncated frame, so callers must check the frame count and rate themselves.
AdtsStream ParseAdts(const std::vector<uint8_t>& bytes)
{
    static const unsigned rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};
    AdtsStream stream;
    size_t at = 0;
    // A frame needs at least the 7-byte fixed header before any field can be read.
    while (at + 7 <= bytes.size()) {
        const uint8_t* h = &bytes[at];
        if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0)
            break;
        // The protection-absent bit is 0 when a CRC follows, which makes the header 9 bytes
        // instead of 7.
        bool crc = !(h[1] & 1);
        unsigned profile = h[2] >> 6;
        unsigned rateIndex = (h[2] >> 2) & 0xF;
        unsigned channels = ((h[2] & 1) << 2) | (h[3] >> 6);
        // The 13-bit frame length spans bytes 3 to 5 and counts the header, so the payload is
        // length minus header.
        size_t length = ((h[3] & 3u) << 11) | (h[4] << 3) | (h[5] >> 5);
        size_t header = crc ? 9 : 7;
        // A length shorter than its own header would give a negative payload, and one running past
        // the buffer would read out of bounds; either ends the walk.
        if (length < header || at + length > bytes.size())
            break;
        if (stream.frames.empty()) {
            // ADTS stores the object type minus one. For AAC LC, profile 1 gives object type 2,
            // and with rate index 4 and 2 channels the config is (2<<3)|(4>>1) = 0x12, then
            // (0<<7)|(2<<3) = 0x10.
            unsigned objectType = profile + 1;
            stream.audioSpecificConfig = {uint8_t((objectType << 3) | (rateIndex >> 1)),
                                          uint8_t(((rateIndex & 1) << 7) | (channels << 3))};
            stream.sampleRate = rateIndex < 13 ? rates[rateIndex] : 0;
            stream.channels = channels;
        }
        stream.frames.emplace_back(bytes.begin() + at + header, bytes.begin() + at + length);
        at += length;
    }
    return stream;
}

// Lowercase, two digits per byte, to match how the mutagen judge prints cover bytes in its JSON.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    // Two digits plus the terminating NUL that snprintf writes.
    char digits[3];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

class AacFile : public ::testing::Test {
protected:
    // Makes 3 s of 440 Hz stereo AAC with ffmpeg and parses it. A failed ASSERT here skips the
    // test body.
    void SetUp() override
    {
        std::string adts = (dir / "in.aac").string();
        ASSERT_EQ(
            testcommon::RunCommand("ffmpeg -nostdin -v error -f lavfi -i "
                                   "sine=frequency=440:sample_rate=44100:duration=3 -ac 2 -c:a aac "
                                   "-b:a 128k -f adts '" +
                                   adts + "'")
                .status,
            0);
        stream = ParseAdts(ReadBytes(adts));
        // 3 s at 44100 Hz with 1024 samples per frame is about 129 frames, so fewer than 100 means
        // the encode or the parse went wrong.
        ASSERT_GT(stream.frames.size(), 100u);
        ASSERT_EQ(stream.sampleRate, 44100u);
        jpeg = Picture("jpg");
        ASSERT_FALSE(jpeg.empty());
    }

    // A tiny picture made by ffmpeg, in the format of the file name's extension.
    std::vector<uint8_t> Picture(const std::string& extension)
    {
        // -y matters because "jpg" is made here in SetUp and again by the cover-format test at the
        // same path. An empty result marks an ffmpeg failure, and callers assert it is not empty.
        std::string path = (dir / ("cover." + extension)).string();
        if (testcommon::RunCommand(
                "ffmpeg -nostdin -y -v error -f lavfi -i color=c=red:s=16x16 -frames:v 1 '" + path +
                "'")
                .status != 0)
            return {};
        return ReadBytes(path);
    }

    void WriteFile() { WriteFile(jpeg); }

    // Writes the track the way the AAC plug-in does, with every item it writes.
    void WriteFile(const std::vector<uint8_t>& cover)
    {
        // Writable arrays, because the brand list is an array of char* and string literals cannot
        // fill it.
        char major[] = "mp42";
        char b0[] = "mp42", b1[] = "isom", b2[] = "3gp4", b3[] = "3gp6";
        char* brands[] = {b0, b1, b2, b3};
        // The library holds a closed file until it is removed: the last case's goes first.
        MP4RemoveFile(temp.c_str());
        // The major brand and the four brands come back in the 'ftyp' check of the first test.
        MP4FileHandle file = MP4CreateEx(temp.c_str(), 0, 0, 1, 1, major, 0, brands, 4);
        ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
        ASSERT_TRUE(MP4SetTimeScale(file, 90000));
        MP4SetAudioProfileLevel(file, 0x29);
        MP4TrackId track = MP4AddAudioTrack(file, stream.sampleRate, MP4_INVALID_DURATION, 0x40);
        ASSERT_NE(track, MP4_INVALID_TRACK_ID);
        ASSERT_TRUE(MP4SetTrackIntegerProperty(file, track, "mdia.minf.stbl.stsd.mp4a.channels",
                                               stream.channels));
        ASSERT_TRUE(
            MP4SetTrackESConfiguration(file, track, stream.audioSpecificConfig.data(),
                                       static_cast<uint32_t>(stream.audioSpecificConfig.size())));
        // Items are set in this order, and the mutagen test expects its listing to begin in the
        // same order up to 'popm'.
        ASSERT_TRUE(MP4SetMetadataTrack(file, 3, 12));
        ASSERT_TRUE(MP4SetMetadataDisk(file, 1, 2));
        ASSERT_TRUE(MP4SetMetadataCompilation(file, 1));
        ASSERT_TRUE(MP4SetMetadataName(file, "Title \xC3\xA9"));
        ASSERT_TRUE(MP4SetMetadataArtist(file, "Artist"));
        ASSERT_TRUE(MP4SetMetadataAlbumArtist(file, "Band"));
        ASSERT_TRUE(MP4SetMetadataAlbum(file, "Album"));
        ASSERT_TRUE(MP4SetMetadataGenre(file, "Hard Rock"));
        ASSERT_TRUE(MP4SetMetadataComment(file, "Comment"));
        ASSERT_TRUE(MP4SetLyricsText(file, "Lyrics"));
        ASSERT_TRUE(MP4SetMetadataYear(file, "1999"));
        ASSERT_TRUE(MP4SetCopyrightText(file, "Copyright"));
        ASSERT_TRUE(MP4SetUrlText(file, "http://example.org"));
        ASSERT_TRUE(MP4SetEncodedByText(file, "Encoder"));
        ASSERT_TRUE(MP4SetMetadataWriter(file, "Composer"));
        ASSERT_TRUE(MP4SetRatingByte(file, 128));
        ASSERT_TRUE(
            MP4SetMetadataCoverArt(file, cover.data(), static_cast<uint32_t>(cover.size())));
        ASSERT_TRUE(MP4SetMetadataTool(file, "Tolvana"));
        // Every frame lasts 1024 samples and is marked sync, which is what the duration and
        // packet-count checks of the first test are computed from.
        for (const auto& frame : stream.frames)
            ASSERT_TRUE(MP4WriteSample(file, track, frame.data(),
                                       static_cast<uint32_t>(frame.size()), 1024, 0, true));
        // The two freeform items are set after the samples, before closing; the first has an
        // explicit mean and the second has none, and the mutagen test expects com.apple.iTunes for
        // it.
        const char* gain = "-3.25 dB";
        ASSERT_TRUE(MP4SetMetadataFreeForm(
            file, "replaygain_track_gain", reinterpret_cast<const uint8_t*>(gain),
            static_cast<uint32_t>(std::strlen(gain)), "org.hydrogenaudio.replaygain"));
        const char* peak = "0.988553";
        ASSERT_TRUE(MP4SetMetadataFreeForm(file, "replaygain_track_peak",
                                           reinterpret_cast<const uint8_t*>(peak),
                                           static_cast<uint32_t>(std::strlen(peak))));
        // The temp file is left in place after optimizing into final, and the first test probes
        // both files.
        MP4Close(file);
        ASSERT_TRUE(MP4Optimize(temp.c_str(), final.c_str()));
    }

    // Must be declared before temp and final: members are initialised in declaration order, and
    // their initialisers use dir.
    testcommon::TempFolder dir;
    AdtsStream stream;
    std::vector<uint8_t> jpeg;
    std::string temp = (dir / "track.m4a.tmp").string();
    std::string final = (dir / "track.m4a").string();
};

TEST_F(AacFile, FfprobeReadsTheStreamAndFfmpegDecodesIt)
{
    WriteFile();
    // Both the closed file and its optimised copy must give the same stream facts and decode
    // without errors.
    for (const std::string& path : {temp, final}) {
        SCOPED_TRACE(path);
        const testcommon::ProbeReport facts = testcommon::Probe(path, "a:0", true);
        ASSERT_EQ(facts.status, 0);
        // The expected duration is frames × 1024 / 44100 in ffprobe's six-decimal form; for
        // example, 130 frames give 3.018594.
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.6f",
                      stream.frames.size() * 1024.0 / stream.sampleRate);
        EXPECT_EQ(facts["codec_name"], "aac") << facts.text;
        EXPECT_EQ(facts["sample_rate"], "44100") << facts.text;
        EXPECT_EQ(facts["channels"], "2") << facts.text;
        EXPECT_EQ(facts["duration"], duration) << facts.text;
        EXPECT_EQ(facts["nb_read_packets"], std::to_string(stream.frames.size())) << facts.text;
        const testcommon::DecodeReport decoded = testcommon::DecodeEveryStream(path);
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.errors, "");
    }
    std::vector<uint8_t> bytes = ReadBytes(final);
    // After optimisation, 'moov' must come before 'mdat'.
    EXPECT_EQ((std::vector<std::string>{"ftyp", "moov", "mdat"}), TopLevelTypes(bytes));
    // The major brand, a zero minor version, then the four compatible brands passed to
    // MP4CreateEx.
    EXPECT_EQ(FindBox(bytes, "ftyp"),
              Box("ftyp", Bytes({'m', 'p', '4', '2', 0,   0,   0,   0,   'm', 'p', '4', '2',
                                 'i', 's', 'o', 'm', '3', 'g', 'p', '4', '3', 'g', 'p', '6'})));
    // The whole 21-byte box is compared, so any change to the profile levels set in WriteFile
    // shows here.
    std::vector<uint8_t> iods = FindBox(bytes, "moov.iods");
    EXPECT_EQ(iods, Bytes({0, 0,    0, 21,   'i',  'o',  'd',  's',  0,    0,   0,
                           0, 0x10, 7, 0x00, 0x4F, 0xFF, 0xFF, 0x29, 0xFF, 0xFF}));
}

TEST_F(AacFile, MutagenReadsEveryItemWithItsFlags)
{
    WriteFile();
    const testcommon::JudgeReport report = testcommon::RunMutagenJudge("mp4", final);
    ASSERT_EQ(report.status, 0);
    // "code|data flags|mutagen's value" per item; freeform items by "----:mean:name".
    std::string listing;
    // Item field 0 is the code, 1 the data flags, 3 the "----:mean:name" form for freeform items,
    // and 4 mutagen's value as JSON.
    for (const testcommon::JudgeLine* item : report.All("item")) {
        const std::string& code = item->fields[0].text;
        listing += (code == "----" ? item->fields[3].text : code) + "|" + item->fields[1].text +
                   "|" + item->fields[4].json + "\n";
    }
    // The literal is split after \xA9 wherever the code starts with a hex digit (A, a, c, d, e);
    // otherwise the escape would swallow those letters.
    const char* expected = "trkn|0|[[3, 12]]\n"
                           "disk|0|[[1, 2]]\n"
                           "cpil|21|true\n"
                           "\xC2\xA9nam|1|[\"Title \\u00e9\"]\n"
                           "\xC2\xA9"
                           "ART|1|[\"Artist\"]\n"
                           "aART|1|[\"Band\"]\n"
                           "\xC2\xA9"
                           "alb|1|[\"Album\"]\n"
                           "gnre|0|[\"Hard Rock\"]\n"
                           "\xC2\xA9"
                           "cmt|1|[\"Comment\"]\n"
                           "\xC2\xA9lyr|1|[\"Lyrics\"]\n"
                           "\xC2\xA9"
                           "day|1|[\"1999\"]\n"
                           "\xC2\xA9"
                           "cpy|1|[\"Copyright\"]\n"
                           "\xC2\xA9url|1|[\"http://example.org\"]\n"
                           "\xC2\xA9"
                           "enc|1|[\"Encoder\"]\n"
                           "\xC2\xA9wrt|1|[\"Composer\"]\n"
                           "popm|21|";
    // Only the prefix is compared, in write order; the string ends at "popm|21|", so the rating's
    // value is not checked, and the items after it are matched below by search in any order.
    EXPECT_EQ(listing.substr(0, std::strlen(expected)), expected) << listing;
    // The cover value must hold the exact JPEG bytes made in SetUp, with image format 13.
    EXPECT_NE(listing.find("covr|13|[{\"cover\": \"" + Hex(jpeg) + "\", \"imageformat\": 13}]\n"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("\xC2\xA9too|1|[\"Tolvana\"]\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("----:org.hydrogenaudio.replaygain:replaygain_track_gain|1|"
                           "[{\"text\": \"-3.25 dB\", \"dataformat\": 1}]\n"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("----:com.apple.iTunes:replaygain_track_peak|1|"
                           "[{\"text\": \"0.988553\", \"dataformat\": 1}]\n"),
              std::string::npos)
        << listing;
}

TEST_F(AacFile, AtomicParsleyListsTheItems)
{
    WriteFile();
    const testcommon::CommandResult listingRun =
        testcommon::RunCommand("AtomicParsley '" + final + "' -t 2>&1");
    ASSERT_EQ(listingRun.status, 0) << listingRun.output;
    const std::string& listing = listingRun.output;
    // Substring matches, so the listing's layout around each item may change freely.
    for (const char* text :
         {"nam\" contains: Title", "ART\" contains: Artist", "contains: Band",
          "gnre\" contains: Hard Rock", "lyr\" contains: Lyrics", "trkn\" contains: 3 of 12",
          "disk\" contains: 1 of 2", "cpil\" contains: true", "too\" contains: Tolvana",
          "replaygain_track_gain] contains: -3.25 dB"})
        EXPECT_NE(listing.find(text), std::string::npos) << text << "\n" << listing;
}

// A cover's flags name its format, so outside readers show it: FFmpeg as an
// attached picture stream, mutagen with its image format, faad (which knows JPEG
// alone) as image data rather than a list of numbers. Bytes that are no known
// picture keep flags 0 (FFmpeg then shows no picture).
TEST_F(AacFile, CoverFormatReachesOutsideReaders)
{
    struct Case {
        const char* extension;
        int flags;
        // Built below as "codec|attached_pic disposition" from the first video stream.
        const char* ffprobe;  // the picture stream and its attached-picture mark; empty: none
        // Null skips the mutagen check.
        const char* mutagenFormat;
        // Null skips the faad check.
        const char* faadCover;
    };
    const Case cases[] = {
        {"jpg", 13, "mjpeg|1", "13", "Cover image  :   (image data)\n"},
        {"png", 14, "png|1", "14", nullptr},
        {"bmp", 27, "bmp|1", nullptr, nullptr},  // mutagen knows only JPEG and PNG
        {"raw", 0, "", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        // Flags 0 stands for bytes that are no picture format, so four arbitrary bytes are used
        // instead of an ffmpeg image.
        std::vector<uint8_t> cover = c.flags ? Picture(c.extension) : Bytes({1, 2, 3, 4});
        ASSERT_FALSE(cover.empty());
        // Rewrites temp and final each round; the removal inside WriteFile keeps one round from
        // seeing the last one's temp file.
        WriteFile(cover);
        std::vector<uint8_t> data = FindBox(ReadBytes(final), "moov.udta.meta.ilst.covr.data");
        // The 'data' box must hold exactly 4 bytes whose last byte is the flags, 4 zero bytes,
        // then the cover unchanged.
        EXPECT_EQ(data,
                  Concat({Box("data", Concat({Bytes({0, 0, 0, c.flags, 0, 0, 0, 0}), cover}))}));

        const testcommon::ProbeReport picture = testcommon::Probe(final, "v");
        ASSERT_EQ(picture.status, 0);
        // An empty string means ffprobe found no video stream, which the "raw" case requires.
        const std::string streams =
            picture["codec_name"].empty()
                ? ""
                : picture["codec_name"] + "|" + picture["DISPOSITION:attached_pic"];
        EXPECT_EQ(streams, c.ffprobe) << picture.text;
        // Decoding every stream checks that the cover stream does not break the audio decode.
        const testcommon::DecodeReport decoded = testcommon::DecodeEveryStream(final);
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.errors, "");

        if (c.mutagenFormat) {
            const testcommon::JudgeReport judged = testcommon::RunMutagenJudge("mp4", final);
            ASSERT_EQ(judged.status, 0);
            const testcommon::JudgeLine* covr = judged.Item("covr");
            ASSERT_NE(covr, nullptr);
            // mutagen's value: one picture, {"cover": ..., "imageformat": N}
            ASSERT_EQ(covr->fields[4].items.size(), 1u) << covr->Json();
            const testcommon::JudgeField* format = covr->fields[4].items[0].Member("imageformat");
            ASSERT_NE(format, nullptr) << covr->Json();
            EXPECT_EQ(format->text, c.mutagenFormat);
        }
        if (c.faadCover) {
            const std::string info = testcommon::RunCommand("faad -i '" + final + "' 2>&1").output;
            // ... and the item after it in its place
            EXPECT_NE(info.find(std::string(c.faadCover) + "Encoder      :   Tolvana\n"),
                      std::string::npos)
                << info;
        }
    }
}

}  // namespace
