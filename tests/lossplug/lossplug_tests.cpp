// The lossless plug-in driven as the host drives it, its files judged by ffmpeg, ffprobe
// and mutagen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lossplug_exports.h"
#include "common/ffmpeg_judge.h"
#include "common/mutagen_judge.h"
#include "lossplug_test_support.h"
#include "track_items.h"

using namespace lossplug_test;
namespace fs = std::filesystem;

namespace {

// 44100 Hz stereo 16-bit: the rate the plug-in measures its average bit rate against.
constexpr double BytesPerSecond44100 = 176400.0;

// Output bytes per second of audio, times 8 and truncated: 200000 output bytes for 352800 input
// bytes at 176400 bytes per second is two seconds of audio, so 800000 bits per second.
uint32_t MeasuredBitRate(uint64_t inputBytes, uint64_t outputBytes, double bytesPerSecond)
{
    return static_cast<uint32_t>(
        static_cast<int64_t>(double(outputBytes) / (double(inputBytes) / bytesPerSecond) * 8.0));
}

// What mutagen reads in the file, which it must be able to read.
testcommon::JudgeReport Judged(const fs::path& file)
{
    // Read as mp4; a failure to read is reported here, yet the report is still returned for the
    // caller's own checks.
    testcommon::JudgeReport report = testcommon::RunMutagenJudge("mp4", file);
    EXPECT_EQ(report.status, 0) << "the judge could not read " << file;
    return report;
}

// An item as the judge reports it: its code, data flags, data in hex and mutagen's key.
using JudgedItem = std::vector<std::string>;

std::vector<JudgedItem> Items(const testcommon::JudgeReport& report)
{
    std::vector<JudgedItem> items;
    // Items keep the order the judge prints them in, so the tests compare their order as well as
    // their content.
    for (const testcommon::JudgeLine* item : report.All("item")) {
        const auto& fields = item->fields;
        items.push_back({fields[0].text, fields[1].text, fields[2].text, fields[3].text});
    }
    return items;
}

std::string TextHex(const std::string& text)
{
    // The string's bytes as they are, so UTF-8 text such as "Überfahrt" gives two bytes for the Ü.
    return ToHex(std::vector<uint8_t>(text.begin(), text.end()));
}

// mutagen names the genre number by the genre text's code.
JudgedItem ItemLine(const std::string& code, int flags, const std::string& hex)
{
    // Flags are compared as decimal text.
    return {code, std::to_string(flags), hex, code == "gnre" ? "\u00A9gen" : code};
}

JudgedItem ReplayGainLine(const std::string& name, const std::string& text)
{
    // Free-form items carry code "----", flags 1 and the text as data; mutagen's key puts the
    // iTunes namespace before the name.
    return {"----", "1", TextHex(text), "----:com.apple.iTunes:" + name};
}

// The 72-byte 'alac' entry of a 44100 Hz stereo 16-bit track as the encode opens it; the
// maximum frame bytes are this encoder's own (16388), the average bit rate the opening one.
const char* const Entry44100AtOpen = "00000048616c6163"
                                     "000000000000"
                                     "0001"
                                     "0000"
                                     "000000000000"
                                     "0002"
                                     "0010"
                                     "0000"
                                     "0000ac44"
                                     "0000"
                                     "00000024616c6163"
                                     "00000000"
                                     "00001000"
                                     "00"
                                     "10"
                                     "28"
                                     "0a"
                                     "0e"
                                     "02"
                                     "0000"
                                     "00004004"
                                     "00158880"
                                     "0000ac44";
// The entry's average bit rate lies in bytes 64 to 67, big-endian; the tests read it or overwrite
// it there.
constexpr size_t EntryAverageBitRateOffset = 64;

}  // namespace

// Each test gets a fresh folder; Base names a file there without extension, to which the plug-in
// adds ".m4a".
class LossplugEncode : public ::testing::Test {
protected:
    testcommon::TempFolder folder;
    fs::path Base(const std::string& name) const { return folder.path() / name; }
};

TEST(LossplugLibrary, ExportsExactlyTheHostEntryPoints)
{
    const testcommon::CommandResult r =
        testcommon::RunCommand("nm -D --defined-only " + testcommon::Quote(LOSSPLUG_LIBRARY));
    ASSERT_EQ(r.status, 0);
    std::set<std::string> names;
    std::istringstream lines(r.output);
    std::string address, type, name;
    // --defined-only leaves out imports, so each line has the three fields address, type and name.
    while (lines >> address >> type >> name)
        names.insert(name);
    // All nine that the host binds, the three of the settings panel among them.
    const std::set<std::string> expected = {
        "RIPL_Initialize",    "RIPL_GetFormatSize", "RIPL_GetFormat",
        "RIPL_OpenConfig",    "RIPL_CloseConfig",   "RIPL_GetInputFormat",
        "RIPL_InitCompress3", "RIPL_Compress",      "RIPL_DeinitCompress"};
    // A set compared whole: one export too many fails as surely as one missing.
    EXPECT_EQ(names, expected);
}

TEST(LossplugLibrary, DriverRecordAndFormatSize)
{
    RIPLDRIVER* driver = nullptr;
    ASSERT_TRUE(RIPL_Initialize(&driver));
    ASSERT_NE(driver, nullptr);
    const std::u16string description(driver->description);
    // The separator is U+00A0, so the 21 UTF-16 units are 4 for ".m4a", 1 for it and 16 for
    // "(Apple Lossless)".
    EXPECT_EQ(description, u".m4a\u00A0(Apple Lossless)");
    EXPECT_EQ(description.size(), 21u);
    EXPECT_NE(description, u".m4a (Apple Lossless)");  // an ordinary space is another text
    EXPECT_EQ(std::u16string(driver->extension), u".m4a");
    // The same static record every time.
    RIPLDRIVER* again = nullptr;
    ASSERT_TRUE(RIPL_Initialize(&again));
    EXPECT_EQ(again, driver);
    // Twenty bytes, five 32-bit words, matching the first word of every record these tests build.
    EXPECT_EQ(RIPL_GetFormatSize(), 20u);
}

TEST(LossplugLibrary, GetInputFormatNegotiates)
{
    uint32_t format[5] = {20, 2, 2, 0, 16};
    unsigned long sampleFormat = 9, channels = 1, rate = 88200, bits = 9;
    // Whatever the locations held on entry, a stored rate of 0 answers 0, 2, 44100 and 16; the
    // proposed 88200 is not kept.
    RIPL_GetInputFormat(format, &sampleFormat, &channels, &rate, &bits);
    EXPECT_EQ(sampleFormat, 0u);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(bits, 16u);
    format[3] = 22050;
    rate = 44100;
    RIPL_GetInputFormat(format, &sampleFormat, &channels, &rate, &bits);
    // A stored rate wins over the proposed one.
    EXPECT_EQ(rate, 22050u);
}

// One track of the round trip: its PCM and the sizes of the pieces the host feeds.
struct RoundTripCase {
    const char* name;
    // Called once per run to build that run's PCM.
    std::vector<uint8_t> (*pcm)();
    std::vector<size_t> pieces;
};

// gtest prints a case by its name rather than by its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

class LossplugRoundTrip : public LossplugEncode,
                          public ::testing::WithParamInterface<RoundTripCase> { };

// Every piece must be taken, the close must succeed, and the folder must then hold the final file
// alone.
TEST_P(LossplugRoundTrip, DecodesBackBitExactWithOneSamplePerBlock)
{
    const RoundTripCase& c = GetParam();
    const std::vector<uint8_t> pcm = c.pcm();
    const fs::path base = Base(c.name);
    const EncodeOutcome outcome = RunEncode(base, pcm, c.pieces, nullptr);
    ASSERT_EQ(outcome.open, EncodeOk);
    for (int status : outcome.compress)
        EXPECT_EQ(status, EncodeOk);
    ASSERT_EQ(outcome.deinit, EncodeOk);
    const fs::path file = base.string() + ".m4a";
    EXPECT_EQ(folder.Listing(), std::vector<std::string>{file.filename().string()});

    // Trailing bytes short of a whole sample frame are not encoded.
    const size_t frames = pcm.size() / 4;
    const testcommon::DecodeReport decoded = testcommon::Decode(file, "s16le");
    ASSERT_EQ(decoded.status, 0);
    ASSERT_EQ(decoded.pcm.size(), frames * 4);
    EXPECT_TRUE(std::equal(decoded.pcm.begin(), decoded.pcm.end(),
                           reinterpret_cast<const char*>(pcm.data())));

    // Blocks of 4096 frames with a shorter last one: 21480 frames give five of 4096 and one of
    // 1000, and no frames give no packets.
    std::vector<uint64_t> durations(frames / 4096, 4096);
    if (frames % 4096)
        durations.push_back(frames % 4096);
    const testcommon::ProbeReport stream = testcommon::Probe(file);
    const testcommon::PacketReport packets = testcommon::ProbePackets(file);
    ASSERT_EQ(stream.status, 0) << stream.text;
    ASSERT_EQ(packets.status, 0);
    EXPECT_EQ(packets.Durations(), durations);
    EXPECT_EQ(stream["codec_name"], "alac");
    // An empty track is not asked for a duration.
    if (frames > 0) {
        EXPECT_EQ(stream["duration_ts"], std::to_string(frames));
    }
}

// BlockIn16383And1 feeds 16384 bytes so that the 4096 frames of its one block are whole only with
// the last byte; FourWholeBlocks cycles pieces of 5000, 16384 and 3 over 65536 bytes.
INSTANTIATE_TEST_SUITE_P(
    Lengths, LossplugRoundTrip,
    ::testing::Values(
        RoundTripCase{"Empty", [] { return std::vector<uint8_t>{}; }, {}},
        RoundTripCase{"OneByte", [] { return std::vector<uint8_t>{0x7F}; }, {1}},
        RoundTripCase{"ThreeBytes",
                      [] {
                          // Two pieces of 2 and 1 bytes, not a whole frame in all.
                          return std::vector<uint8_t>{1, 2, 3};
                      },
                      {2, 1}},
        RoundTripCase{"BlockIn16383And1", [] { return MusicLikePcm(4096, 5); }, {16383, 1}},
        RoundTripCase{"FortyThousandBytes", [] { return MusicLikePcm(10000, 6); }, {40000}},
        RoundTripCase{"FiveBlocksAnd1000Frames", [] { return MusicLikePcm(21480, 7); }, {85920}},
        RoundTripCase{"FourWholeBlocks", [] { return MusicLikePcm(16384, 8); }, {5000, 16384, 3}},
        RoundTripCase{"TenSecondsInVaryingPieces",
                      [] { return MusicLikePcm(441000, 3); },
                      {1, 3, 4095, 16384, 16385, 7, 100000, 5000, 12345, 2}},
        // Pieces that end inside sample frames, one byte at a time at first.
        RoundTripCase{"OddPieces",
                      [] {
                          std::vector<uint8_t> pcm = MusicLikePcm(9000, 9);
                          // One byte past the last frame, so the final piece ends inside a frame
                          // and that byte is dropped.
                          pcm.push_back(0x55);
                          return pcm;
                      },
                      {1, 1, 1, 5, 16381, 3, 7}}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) {
        // Test names come from the case names, which must therefore be unique and valid in a test
        // name.
        return std::string(info.param.name);
    });

TEST_F(LossplugEncode, MusicCompressesAndItsBitRateIsMeasured)
{
    const std::vector<uint8_t> pcm = MusicLikePcm(44100 * 2, 11);
    const fs::path base = Base("music");
    // Pieces of 7000 bytes, not a multiple of the 16384 bytes of a block.
    ASSERT_EQ(RunEncode(base, pcm, {7000}, nullptr).deinit, EncodeOk);
    const fs::path file = base.string() + ".m4a";
    // Packet bytes only, without the container, are the size the stored bit rate must match.
    const uint64_t encoded = testcommon::ProbePackets(file).TotalSize();
    // The encode must save more than a quarter here: under 264600 bytes for the 352800 of two
    // seconds.
    EXPECT_LT(encoded, pcm.size() * 3 / 4);

    const std::vector<uint8_t> entry = FromHex(Judged(file).Value("stsd_entry"));
    ASSERT_EQ(entry.size(), 72u);
    // Bytes 64 to 67 read big-endian.
    const uint32_t field = (uint32_t(entry[64]) << 24) | (uint32_t(entry[65]) << 16) |
                           (uint32_t(entry[66]) << 8) | entry[67];
    EXPECT_EQ(field, MeasuredBitRate(pcm.size(), encoded, BytesPerSecond44100));
}

TEST_F(LossplugEncode, TrailingBytesShortOfAFrameCountInTheMeasuredBitRate)
{
    std::vector<uint8_t> pcm = MusicLikePcm(9000, 16);
    // Three bytes short of a frame: 36003 bytes in all, 36000 encoded.
    pcm.insert(pcm.end(), {0x11, 0x22, 0x33});
    const fs::path base = Base("trailing");
    ASSERT_EQ(RunEncode(base, pcm, {5000}, nullptr).deinit, EncodeOk);
    const fs::path file = base.string() + ".m4a";
    const uint64_t encoded = testcommon::ProbePackets(file).TotalSize();
    const std::vector<uint8_t> entry = FromHex(Judged(file).Value("stsd_entry"));
    ASSERT_EQ(entry.size(), 72u);
    const uint32_t field = (uint32_t(entry[64]) << 24) | (uint32_t(entry[65]) << 16) |
                           (uint32_t(entry[66]) << 8) | entry[67];
    const uint32_t withTrailing = MeasuredBitRate(pcm.size(), encoded, BytesPerSecond44100);
    // The trailing bytes must change the measured value, or the check below could not tell the two
    // lengths apart.
    ASSERT_NE(withTrailing, MeasuredBitRate(pcm.size() - 3, encoded, BytesPerSecond44100));
    EXPECT_EQ(field, withTrailing);
}

TEST_F(LossplugEncode, SampleEntryAt44100DiffersFromTheOpeningOnlyInTheBitRate)
{
    const std::vector<uint8_t> pcm = MusicLikePcm(21480, 12);
    const fs::path base = Base("entry44100");
    ASSERT_EQ(RunEncode(base, pcm, {85920}, nullptr).deinit, EncodeOk);
    const fs::path file = base.string() + ".m4a";
    const testcommon::JudgeReport judge = Judged(file);

    std::vector<uint8_t> expected = FromHex(Entry44100AtOpen);
    ASSERT_EQ(expected.size(), 72u);
    // The bit rate the closed file must hold, written into the template's bytes 64 to 67 high byte
    // first.
    const uint32_t rate = MeasuredBitRate(pcm.size(), testcommon::ProbePackets(file).TotalSize(),
                                          BytesPerSecond44100);
    ASSERT_NE(rate, 1411200u);  // the opening value must really have been replaced
    for (int i = 0; i < 4; ++i)
        expected[EntryAverageBitRateOffset + size_t(i)] = uint8_t(rate >> (24 - 8 * i));
    EXPECT_EQ(judge.Value("stsd_entry"), ToHex(expected));
    // One sample entry, a media timescale equal to the track's rate, and the brands and audio
    // level the judge reports.
    EXPECT_EQ(judge.Value("stsd_entries"), "1");
    EXPECT_EQ(judge.Value("mdhd_timescale"), "44100");
    ASSERT_NE(judge.First("ftyp"), nullptr);
    EXPECT_EQ(judge.First("ftyp")->Json(), R"("M4A " 0 ["M4A ", "mp42", "isom"])");
    EXPECT_EQ(judge.Value("iods_audio_level"), "15");
}

TEST_F(LossplugEncode, SampleEntryAt96000)
{
    const std::vector<uint8_t> pcm = MusicLikePcm(5000, 13);
    const fs::path base = Base("entry96000");
    const EncodeOutcome outcome = RunEncode(base, pcm, {}, nullptr, 0, 96000);
    // With stored rate 0 the proposed 96000 is what the open negotiates.
    ASSERT_EQ(outcome.sampleRate, 96000u);
    ASSERT_EQ(outcome.deinit, EncodeOk);
    const fs::path file = base.string() + ".m4a";
    const testcommon::JudgeReport judge = Judged(file);
    const std::vector<uint8_t> entry = FromHex(judge.Value("stsd_entry"));
    ASSERT_EQ(entry.size(), 72u);
    EXPECT_EQ(ToHex({entry.begin() + 30, entry.begin() + 36}), "000177000000");
    EXPECT_EQ(ToHex({entry.begin() + 60, entry.begin() + 64}), "00004004");  // max frame bytes
    EXPECT_EQ(ToHex({entry.begin() + 68, entry.end()}), "00017700");         // cookie's rate
    const uint32_t rate =
        MeasuredBitRate(pcm.size(), testcommon::ProbePackets(file).TotalSize(), 384000.0);
    EXPECT_EQ(ToHex({entry.begin() + 64, entry.begin() + 68}),
              ToHex({uint8_t(rate >> 24), uint8_t(rate >> 16), uint8_t(rate >> 8), uint8_t(rate)}));
    EXPECT_EQ(judge.Value("mdhd_timescale"), "96000");
    EXPECT_EQ(testcommon::Probe(file)["sample_rate"], "96000");
    const testcommon::DecodeReport decoded = testcommon::Decode(file, "s16le");
    ASSERT_EQ(decoded.status, 0);
    // The samples must still come back unchanged at the higher rate.
    EXPECT_EQ(decoded.pcm, std::string(pcm.begin(), pcm.end()));
}

TEST_F(LossplugEncode, NoPcmLeavesAnEmptyTrackWithBitRateZero)
{
    const fs::path base = Base("silent");
    // No PCM and no pieces, so RunEncode makes no compress call at all.
    ASSERT_EQ(RunEncode(base, {}, {}, nullptr).deinit, EncodeOk);
    const fs::path file = base.string() + ".m4a";
    const testcommon::JudgeReport judge = Judged(file);
    const std::vector<uint8_t> entry = FromHex(judge.Value("stsd_entry"));
    ASSERT_EQ(entry.size(), 72u);
    // Literal zeros: with no input bytes MeasuredBitRate would divide zero by zero.
    EXPECT_EQ(ToHex({entry.begin() + 64, entry.begin() + 68}), "00000000");
    const testcommon::ProbeReport stream = testcommon::Probe(file);
    const testcommon::PacketReport packets = testcommon::ProbePackets(file);
    ASSERT_EQ(stream.status, 0) << stream.text;
    ASSERT_EQ(packets.status, 0);
    EXPECT_TRUE(packets.packets.empty());
}

TEST_F(LossplugEncode, ExistingFinalFileIsReplacedAtTheClose)
{
    const fs::path base = Base("again");
    // A file that is not audio at the final name, which the close must overwrite.
    std::ofstream(base.string() + ".m4a") << "an older encode";
    const std::vector<uint8_t> pcm = MusicLikePcm(5000, 14);
    ASSERT_EQ(RunEncode(base, pcm, {}, nullptr).deinit, EncodeOk);
    const testcommon::DecodeReport decoded = testcommon::Decode(base.string() + ".m4a", "s16le");
    ASSERT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.pcm, std::string(pcm.begin(), pcm.end()));
}

TEST_F(LossplugEncode, CreatesTheMissingFoldersOfThePath)
{
    const fs::path base = folder.path() / "Artist" / "Album" / "01 Title";
    ASSERT_EQ(RunEncode(base, MusicLikePcm(100), {}, nullptr).deinit, EncodeOk);
    // Both folders are made and the file lands in the last one.
    EXPECT_EQ(folder.Listing(),
              (std::vector<std::string>{"Artist", "Artist/Album", "Artist/Album/01 Title.m4a"}));
}

TEST_F(LossplugEncode, ItemsFollowTheSharedMappingWithReplayGainBeforeTheRating)
{
    const std::vector<uint8_t> cover = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 1, 2};
    struct TextItem {
        const char* key;
        const char* text;
        const char* code;  // its item; null for the genre, which a listed name makes a number
    };
    // The expected items follow this table's order, after the track, disc and compilation items.
    const TextItem texts[] = {
        {"UTF8_Title", "Überfahrt", "\u00A9nam"},
        {"UTF8_Artist", "Artist", "\u00A9ART"},
        {"UTF8_AlbumArtist", "Album Artist", "aART"},
        {"UTF8_Album", "Album", "\u00A9alb"},
        {"UTF8_Category", "Hard Rock", nullptr},
        {"UTF8_Comment", "Comment", "\u00A9cmt"},
        {"UTF8_Lyrics", "La la la", "\u00A9lyr"},
        {"UTF8_Year", "1999", "\u00A9day"},
        {"UTF8_Copyright", "(C) 1999", "\u00A9cpy"},
        {"UTF8_URL", "https://example.org/", "\u00A9url"},
        {"UTF8_EncodedBy", "Encoder", "\u00A9enc"},
        {"UTF8_Composer", "Composer", "\u00A9wrt"},
    };
    testcommon::TagObject tags;
    tags.Dword("Meta_Enable", 1)
        .Dword("Number", 3)
        .Dword("Total_Tracks", 12)
        .Dword("Disc", 1)
        .Dword("Total_Discs", 2)
        .Dword("Compilation", 1);
    for (const TextItem& item : texts)
        tags.Str(item.key, item.text);
    tags.Float("TrackGain", -6.53f)
        .Float("TrackPeak", 0.988f)
        .Dword("Rating", 4)
        .Binary("Cover_Art", cover);
    const fs::path base = Base("tagged");
    ASSERT_EQ(RunEncode(base, MusicLikePcm(5000), {}, tags.get()).deinit, EncodeOk);

    // trkn holds track number and total as 16-bit big-endian values between zero words, here 3 and
    // 12; disk holds 1 of 2; cpil has flags 21.
    std::vector<JudgedItem> expected = {
        ItemLine("trkn", 0, "00000003000c0000"),
        ItemLine("disk", 0, "000000010002"),
        ItemLine("cpil", 21, "01"),
    };
    for (const TextItem& item : texts)
        expected.push_back(item.code ? ItemLine(item.code, 1, TextHex(item.text))
                                     : ItemLine("gnre", 0, "0050"));
    for (const JudgedItem& line : {
             // After the texts come the two ReplayGain items, then the rating, the cover art with
             // flags 14 and the encoding tool's text last.
             ReplayGainLine("replaygain_track_gain", "-6.53 dB"),
             ReplayGainLine("replaygain_track_peak", "0.988000"),
             ItemLine("popm", 21, "c4"),
             ItemLine("covr", 14, ToHex(cover)),  // a PNG signature
             ItemLine("\u00A9too", 1, TextHex(EncodingToolText())),
         })
        expected.push_back(line);
    EXPECT_EQ(Items(Judged(base.string() + ".m4a")), expected);
}

TEST_F(LossplugEncode, NumbersKeepTheirLow16BitsAndEmptyRowsAreSkipped)
{
    // A number whose low 16 bits are 0 is still non-zero: its item is written, holding 0.
    testcommon::TagObject tags;
    // 0x10003 and 0x2000C keep 3 and 12, as in the full test, while Disc 0x10000 keeps 0 and its
    // item is still written.
    tags.Dword("Meta_Enable", 1)
        .Dword("Number", 0x10003)
        .Dword("Total_Tracks", 0x2000C)
        .Dword("Disc", 0x10000)
        .Dword("Total_Discs", 2)
        .Dword("Compilation", 2)
        .Str("UTF8_Title", "")
        .Str("UTF8_Category", "Not A Listed Genre")
        .Dword("Rating", 1)
        .Binary("Cover_Art", {});
    const fs::path base = Base("edge-rows");
    // No PCM at all: the items are written even for an empty track.
    ASSERT_EQ(RunEncode(base, {}, {}, tags.get()).deinit, EncodeOk);

    // The empty title is written with empty data, the unlisted genre as text under ©gen, and the
    // empty cover art leaves no covr item.
    const std::vector<JudgedItem> expected = {
        ItemLine("trkn", 0, "00000003000c0000"),
        ItemLine("disk", 0, "000000000002"),
        ItemLine("cpil", 21, "00"),
        ItemLine("\u00A9nam", 1, ""),
        ItemLine("\u00A9gen", 1, TextHex("Not A Listed Genre")),
        ItemLine("popm", 21, "01"),
        ItemLine("\u00A9too", 1, TextHex(EncodingToolText())),
    };
    EXPECT_EQ(Items(Judged(base.string() + ".m4a")), expected);
}

TEST_F(LossplugEncode, ReplayGainItemTexts)
{
    struct Case {
        const char* name;
        float gain, peak;
        const char *gainText, *peakText;  // null: no item
    };
    // NaN marks a value that is not set in the tags at all.
    const float unset = std::nanf("");
    // Gain gets two decimals and " dB", peak six decimals: 12.345f gives "12.35 dB", and -0.005f
    // keeps its sign as "-0.00 dB".
    const Case cases[] = {
        {"rounded-up", 12.345f, 1.0f, "12.35 dB", "1.000000"},
        {"negative-zero", -0.005f, unset, "-0.00 dB", nullptr},
        {"peak-only", unset, 0.5f, nullptr, "0.500000"},
        {"zero", 0.0f, 0.988f, "0.00 dB", "0.988000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testcommon::TagObject tags;
        // Composer and rating stand on either side of the ReplayGain items, so their place between
        // the two is checked.
        tags.Dword("Meta_Enable", 1).Str("UTF8_Composer", "Composer").Dword("Rating", 9);
        if (!std::isnan(c.gain))
            tags.Float("TrackGain", c.gain);
        if (!std::isnan(c.peak))
            tags.Float("TrackPeak", c.peak);
        const fs::path base = Base(c.name);
        ASSERT_EQ(RunEncode(base, {}, {}, tags.get()).deinit, EncodeOk);
        std::vector<JudgedItem> expected = {ItemLine("\u00A9wrt", 1, TextHex("Composer"))};
        if (c.gainText)
            expected.push_back(ReplayGainLine("replaygain_track_gain", c.gainText));
        if (c.peakText)
            expected.push_back(ReplayGainLine("replaygain_track_peak", c.peakText));
        expected.push_back(ItemLine("popm", 21, "ff"));
        expected.push_back(ItemLine("\u00A9too", 1, TextHex(EncodingToolText())));
        EXPECT_EQ(Items(Judged(base.string() + ".m4a")), expected);
    }
}

TEST_F(LossplugEncode, MetaEnableZeroWritesNoItems)
{
    testcommon::TagObject tags;
    // Title, gains and rating are set, but Meta_Enable 0 must drop them all, the encoding tool
    // item included.
    tags.Dword("Meta_Enable", 0)
        .Str("UTF8_Title", "Title")
        .Float("TrackGain", -3.0f)
        .Float("TrackPeak", 0.5f)
        .Dword("Rating", 5);
    const fs::path base = Base("untagged");
    ASSERT_EQ(RunEncode(base, MusicLikePcm(100), {}, tags.get()).deinit, EncodeOk);
    EXPECT_TRUE(Items(Judged(base.string() + ".m4a")).empty());
}

TEST_F(LossplugEncode, AbandonedEncodeLeavesNoFile)
{
    // Pieces of 9999 bytes end inside frames, and finished false asks for no file.
    const EncodeOutcome outcome = RunEncode(Base("abandoned"), MusicLikePcm(30000), {9999}, nullptr,
                                            0, 44100, /*finished=*/false);
    EXPECT_EQ(outcome.open, EncodeOk);
    EXPECT_EQ(outcome.deinit, EncodeOk);
    EXPECT_TRUE(folder.Listing().empty());
}

TEST_F(LossplugEncode, UnwritableFolderFailsTheOpenAndTouchesNothing)
{
    // A folder cannot be made below a plain file, whoever runs the test.
    std::ofstream(folder.path() / "blocker") << "x";
    const std::wstring path = (folder.path() / "blocker" / "Album" / "track").wstring();
    uint32_t format[5] = {20, 2, 2, 0, 16};
    unsigned long sampleFormat, channels, rate = 44100, bits;
    void* handle = nullptr;
    EXPECT_EQ(RIPL_InitCompress3(const_cast<wchar_t*>(path.c_str()), format, &sampleFormat,
                                 &channels, &rate, &bits, nullptr, &handle),
              EncodeFileError);
    ASSERT_NE(handle, nullptr);  // handed out before the failure, released by the close
    std::vector<uint8_t> pcm = MusicLikePcm(5000);
    // Once the open has failed, each later piece is refused with the same code.
    EXPECT_EQ(RIPL_Compress(pcm.data(), static_cast<unsigned long>(pcm.size()), handle),
              EncodeFileError);
    // Closing without asking for the file answers OK and leaves only the blocker.
    EXPECT_EQ(RIPL_DeinitCompress(false, handle), EncodeOk);
    EXPECT_EQ(folder.Listing(), std::vector<std::string>{"blocker"});
}

TEST_F(LossplugEncode, EncoderThatCannotOpenFailsTheOpenAndTouchesNothing)
{
    // A stored rate no encoder takes reaches the encoder unchanged.
    const std::wstring path = (folder.path() / "Album" / "track").wstring();
    // Both kinds of close use the same path; the second open finds Album already made.
    for (bool finished : {false, true}) {
        uint32_t format[5] = {20, 2, 2, 0xFFFFFFFFu, 16};
        unsigned long sampleFormat, channels, rate = 44100, bits;
        void* handle = nullptr;
        EXPECT_EQ(RIPL_InitCompress3(const_cast<wchar_t*>(path.c_str()), format, &sampleFormat,
                                     &channels, &rate, &bits, nullptr, &handle),
                  EncodeCodecError);
        // The handle is handed out although the encoder did not open.
        ASSERT_NE(handle, nullptr);
        // 20000 bytes of value 1, which the failed encoder must refuse.
        std::vector<uint8_t> pcm(20000, 1);
        EXPECT_EQ(RIPL_Compress(pcm.data(), static_cast<unsigned long>(pcm.size()), handle),
                  EncodeCodecError);
        // A host that asks for the file anyway learns that there is none.
        EXPECT_EQ(RIPL_DeinitCompress(finished, handle), finished ? EncodeFileError : EncodeOk);
    }
    // The folders of the path are made before the encoder is opened; no file is.
    EXPECT_EQ(folder.Listing(), std::vector<std::string>{"Album"});
}

TEST_F(LossplugEncode, NullHandle)
{
    uint8_t pcm[16] = {};
    // A null handle refuses audio but closes without error either way.
    EXPECT_EQ(RIPL_Compress(pcm, sizeof pcm, nullptr), EncodeCodecError);
    EXPECT_EQ(RIPL_DeinitCompress(true, nullptr), EncodeOk);
    EXPECT_EQ(RIPL_DeinitCompress(false, nullptr), EncodeOk);
}

TEST_F(LossplugEncode, MissingLocationsRefuseTheOpenAndTouchNothing)
{
    std::wstring path = Base("t").wstring();
    uint32_t format[5] = {20, 2, 2, 0, 16};
    // Without a place for the handle nothing could release an encode.
    unsigned long sampleFormat = 9, channels = 2, rate = 44100, bits = 16;
    // With nowhere to store a handle the open fails at once.
    EXPECT_EQ(RIPL_InitCompress3(path.data(), format, &sampleFormat, &channels, &rate, &bits,
                                 nullptr, nullptr),
              EncodeFileError);
    // A missing negotiation location gives a null handle, which the close takes.
    for (int missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        unsigned long sampleFormat = 9, channels = 2, rate = 44100, bits = 16;
        // Starts non-null so the test sees the open clear it.
        void* handle = reinterpret_cast<void*>(1);
        EXPECT_EQ(RIPL_InitCompress3(path.data(), format, &sampleFormat,
                                     missing == 0 ? nullptr : &channels,
                                     missing == 1 ? nullptr : &rate, missing == 2 ? nullptr : &bits,
                                     nullptr, &handle),
                  EncodeFileError);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(RIPL_DeinitCompress(false, handle), EncodeOk);
    }
    EXPECT_TRUE(folder.Listing().empty());
    // The negotiation alone leaves a missing location alone.
    unsigned long answered = 0;
    RIPL_GetInputFormat(format, nullptr, nullptr, &answered, nullptr);
    RIPL_GetInputFormat(format, &answered, nullptr, nullptr, nullptr);
    // The first call passes answered as the rate with the others null, so its 0 here shows that no
    // rate was written.
    EXPECT_EQ(answered, 0u);
}

TEST_F(LossplugEncode, NullPcmOfSomeBytesIsRefusedAndTheEncodeGoesOn)
{
    const std::vector<uint8_t> pcm = MusicLikePcm(5000);
    std::wstring path = Base("t").wstring();
    uint32_t format[5] = {20, 2, 2, 0, 16};
    unsigned long sampleFormat, channels, rate = 44100, bits;
    void* handle = nullptr;
    ASSERT_EQ(RIPL_InitCompress3(path.data(), format, &sampleFormat, &channels, &rate, &bits,
                                 nullptr, &handle),
              EncodeOk);
    // A null buffer with a non-zero length is refused; the decode below shows it added no samples
    // and did not end the encode.
    EXPECT_EQ(RIPL_Compress(nullptr, 4096, handle), EncodeCodecError);
    std::vector<uint8_t> buffer = pcm;
    EXPECT_EQ(RIPL_Compress(buffer.data(), static_cast<unsigned long>(buffer.size()), handle),
              EncodeOk);
    ASSERT_EQ(RIPL_DeinitCompress(true, handle), EncodeOk);
    const testcommon::DecodeReport decoded =
        testcommon::Decode(Base("t").string() + ".m4a", "s16le");
    ASSERT_EQ(decoded.status, 0) << decoded.errors;
    EXPECT_EQ(decoded.pcm, std::string(pcm.begin(), pcm.end()));
}

TEST_F(LossplugEncode, PathTooLongForTheNamesIsRefused)
{
    // The names hold 260 UTF-16 units: the base path plus ".m4a.tmp" must fit.
    const size_t prefix = folder.path().string().size() + 1 /* separator */ + 100 + 1;
    ASSERT_LT(prefix, 252u);
    const fs::path folderPart = folder.path() / std::string(100, 'a');
    const fs::path fits = folderPart / std::string(252 - prefix, 'b');
    const fs::path tooLong = folderPart / std::string(253 - prefix, 'c');
    // 252 units plus the 8 of ".m4a.tmp" make 260; tooLong's 253 would make 261.
    ASSERT_EQ(fits.wstring().size(), 252u);

    const EncodeOutcome refused = RunEncode(tooLong, MusicLikePcm(10), {}, nullptr);
    EXPECT_EQ(refused.open, EncodeFileError);
    // A refused open still closes cleanly.
    EXPECT_EQ(refused.deinit, EncodeOk);
    EXPECT_TRUE(folder.Listing().empty());

    const EncodeOutcome accepted = RunEncode(fits, MusicLikePcm(10), {}, nullptr);
    EXPECT_EQ(accepted.open, EncodeOk);
    EXPECT_EQ(accepted.deinit, EncodeOk);
    EXPECT_TRUE(fs::exists(fits.string() + ".m4a"));
}

TEST_F(LossplugEncode, EmptyPiecesChangeNothing)
{
    const std::vector<uint8_t> pcm = MusicLikePcm(4096 + 10, 15);
    std::wstring path = Base("empty-pieces").wstring();
    uint32_t format[5] = {20, 2, 2, 0, 16};
    unsigned long sampleFormat, channels, rate = 44100, bits;
    void* handle = nullptr;
    ASSERT_EQ(RIPL_InitCompress3(path.data(), format, &sampleFormat, &channels, &rate, &bits,
                                 nullptr, &handle),
              EncodeOk);
    std::vector<uint8_t> buffer = pcm;
    // Zero-length pieces, with a buffer or with null, are accepted and add nothing.
    EXPECT_EQ(RIPL_Compress(buffer.data(), 0, handle), EncodeOk);
    EXPECT_EQ(RIPL_Compress(nullptr, 0, handle), EncodeOk);
    EXPECT_EQ(RIPL_Compress(buffer.data(), static_cast<unsigned long>(buffer.size()), handle),
              EncodeOk);
    EXPECT_EQ(RIPL_Compress(buffer.data(), 0, handle), EncodeOk);
    ASSERT_EQ(RIPL_DeinitCompress(true, handle), EncodeOk);

    const fs::path file = Base("empty-pieces").string() + ".m4a";
    // 4106 frames: one block of 4096 and one of 10, so the empty pieces split nothing.
    EXPECT_EQ(testcommon::ProbePackets(file).Durations(), (std::vector<uint64_t>{4096, 10}));
    const testcommon::DecodeReport decoded = testcommon::Decode(file, "s16le");
    ASSERT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.pcm, std::string(pcm.begin(), pcm.end()));
}
