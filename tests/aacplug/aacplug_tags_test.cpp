// Tags of both kinds of output, judged by mutagen: the items of an MPEG-4 file with their
// data flags, the ID3 tags around an ADTS stream, and the ReplayGain items of the close.
#include <gtest/gtest.h>

#include <limits>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace aactest;

// Encodes a short signal with these tags; the output file.
fs::path EncodeTagged(const testcommon::TempFolder& dir, int mode, ID3Helper* tags,
                      bool* flag = nullptr, RIPLREPLAYGAIN* gain = nullptr, const char* name = "t")
{
    EncodeJob job;
    job.mode = EncoderMode(mode);
    job.seconds = 0.3;
    job.tags = tags;
    job.gainFlag = flag;
    job.gain = gain;
    const EncodeResult result = Encode(AacPlugin::Linked(), dir / name, job);
    EXPECT_EQ(result.deinit, EncodeOk);
    RIPLDRIVER* driver = nullptr;
    AACPLUG_Initialize(job.mode, &driver);
    return dir / (std::string(name) + std::string(driver->extension, driver->extension + 4));
}

// Item code -> the flags of its 'data' box and its value bytes, read from the box tree.
std::map<std::string, std::pair<uint32_t, std::vector<uint8_t>>> ItemData(const fs::path& file)
{
    std::map<std::string, std::pair<uint32_t, std::vector<uint8_t>>> items;
    const std::vector<uint8_t> data = ReadFile(file);
    const std::vector<testcommon::Box> boxes = testcommon::ParseBoxes(data);
    const testcommon::Box* ilst = testcommon::FindBox(boxes, "moov.udta.meta.ilst");
    if (!ilst)
        return items;
    for (const testcommon::Box& item : ilst->children) {
        std::string code = item.type;
        if (static_cast<uint8_t>(code[0]) == 0xA9)
            code = "(c)" + code.substr(1);
        for (const testcommon::Box& child : item.children) {
            if (child.type != "data")
                continue;
            const uint32_t flags = testcommon::ReadU32(data, child.payload) & 0xFFFFFF;
            items[code] = {flags, std::vector<uint8_t>(data.begin() + child.payload + 8,
                                                       data.begin() + child.offset + child.size)};
        }
    }
    return items;
}

TEST(AacPlugItems, FullTagSetGivesTheEighteenItemsInOrderWithFlagsAndValues)
{
    testcommon::TempFolder dir;
    testcommon::TagObject tags;
    FillFullTagSet(tags);
    const fs::path file = EncodeTagged(dir, 2, tags.get());
    const auto judged = Mp4Items(file);
    ASSERT_EQ(judged.at("status"), "0");
    EXPECT_EQ(judged.at("order"),
              "trkn disk cpil (c)nam (c)ART aART (c)alb gnre (c)cmt (c)lyr (c)day (c)cpy (c)url "
              "(c)enc (c)wrt popm covr (c)too");
    const std::map<std::string, std::string> values = {
        {"item:trkn", "[[3, 12]]"},
        {"item:disk", "[[1, 2]]"},
        {"item:cpil", "true"},
        {"item:(c)nam", "[\"Title \\u00e9t\\u00e9\"]"},
        {"item:(c)ART", "[\"Artist\"]"},
        {"item:aART", "[\"Album Artist\"]"},
        {"item:(c)alb", "[\"Album\"]"},
        {"item:(c)gen", "[\"Rock\"]"},  // mutagen shows 'gnre' by its name
        {"item:(c)cmt", "[\"Comment\"]"},
        {"item:(c)lyr", "[\"La la la\"]"},
        {"item:(c)day", "[\"1999\"]"},
        {"item:(c)cpy", "[\"(C) Someone\"]"},
        {"item:(c)url", "[\"https://example.org/track\"]"},
        {"item:(c)enc", "[\"Encoder Person\"]"},
        {"item:(c)wrt", "[\"Composer\"]"},
    };
    for (const auto& [key, value] : values) {
        ASSERT_TRUE(judged.count(key)) << key;
        EXPECT_EQ(judged.at(key), value) << key;
    }
    ASSERT_TRUE(judged.count("item:(c)too"));
    EXPECT_EQ(judged.at("item:(c)too").rfind("[\"Tolvana (", 0), 0u) << judged.at("item:(c)too");
    // The bytes as given, with the format their JPEG signature gives.
    EXPECT_EQ(judged.at("item:covr"),
              "[{\"cover\": \"ffd8ffe001020304ffd9\", \"imageformat\": 13}]");

    const auto items = ItemData(file);
    const std::map<std::string, uint32_t> flags = {
        {"trkn", 0},   {"disk", 0},   {"cpil", 21},  {"(c)nam", 1}, {"(c)ART", 1}, {"aART", 1},
        {"(c)alb", 1}, {"gnre", 0},   {"(c)cmt", 1}, {"(c)lyr", 1}, {"(c)day", 1}, {"(c)cpy", 1},
        {"(c)url", 1}, {"(c)enc", 1}, {"(c)wrt", 1}, {"popm", 21},  {"covr", 13},  {"(c)too", 1},
    };
    for (const auto& [code, flag] : flags) {
        ASSERT_TRUE(items.count(code)) << code;
        EXPECT_EQ(items.at(code).first, flag) << code;
    }
    EXPECT_EQ(items.at("trkn").second, (std::vector<uint8_t>{0, 0, 0, 3, 0, 12, 0, 0}));
    EXPECT_EQ(items.at("disk").second, (std::vector<uint8_t>{0, 0, 0, 1, 0, 2}));
    EXPECT_EQ(items.at("gnre").second, (std::vector<uint8_t>{0, 18}));
    EXPECT_EQ(items.at("popm").second, std::vector<uint8_t>{196});
    EXPECT_EQ(items.count("(c)gen"), 0u);
}

TEST(AacPlugItems, RatingMapsToThePopmByte)
{
    const std::pair<uint32_t, int> cases[] = {{0, -1},  {1, 1},   {2, 64}, {3, 128},
                                              {4, 196}, {5, 255}, {9, 255}};
    for (const auto& [stars, byte] : cases) {
        SCOPED_TRACE(stars);
        testcommon::TempFolder dir;
        testcommon::TagObject tags;
        tags.Dword("Meta_Enable", 1).Dword("Rating", stars);
        const auto items = ItemData(EncodeTagged(dir, 8, tags.get()));
        if (byte < 0) {
            EXPECT_EQ(items.count("popm"), 0u);
        } else {
            ASSERT_EQ(items.count("popm"), 1u);
            EXPECT_EQ(items.at("popm").second, std::vector<uint8_t>{uint8_t(byte)});
        }
    }
}

TEST(AacPlugItems, GenreNamesBecomeGnreAndOtherTextsGen)
{
    struct Case {
        const char* text;
        int gnre;  // -1: a '©gen' text item instead
    } cases[] = {{"rock", 18},      {"Hard Rock", 80},   {"BLUES", 1},
                 {"SynthPop", 148}, {"Not A Genre", -1}, {"", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testcommon::TempFolder dir;
        testcommon::TagObject tags;
        tags.Dword("Meta_Enable", 1).Str("UTF8_Category", c.text);
        const auto items = ItemData(EncodeTagged(dir, 3, tags.get()));
        if (c.gnre > 0) {
            ASSERT_EQ(items.count("gnre"), 1u);
            EXPECT_EQ(items.at("gnre").second,
                      (std::vector<uint8_t>{uint8_t(c.gnre >> 8), uint8_t(c.gnre & 0xFF)}));
            EXPECT_EQ(items.count("(c)gen"), 0u);
        } else {
            ASSERT_EQ(items.count("(c)gen"), 1u);
            EXPECT_EQ(
                std::string(items.at("(c)gen").second.begin(), items.at("(c)gen").second.end()),
                c.text);
            EXPECT_EQ(items.count("gnre"), 0u);
        }
    }
}

TEST(AacPlugItems, EdgeRows)
{
    testcommon::TempFolder dir;
    {
        SCOPED_TRACE("no number, empty title, empty cover, compilation 2");
        testcommon::TagObject tags;
        tags.Dword("Meta_Enable", 1)
            .Dword("Number", 0)
            .Dword("Total_Tracks", 12)
            .Dword("Compilation", 2)
            .Str("UTF8_Title", "")
            .Binary("Cover_Art", {});
        const auto items = ItemData(EncodeTagged(dir, 2, tags.get(), nullptr, nullptr, "a"));
        EXPECT_EQ(items.count("trkn"), 0u);
        EXPECT_EQ(items.count("covr"), 0u);
        ASSERT_EQ(items.count("(c)nam"), 1u);
        EXPECT_TRUE(items.at("(c)nam").second.empty());
        ASSERT_EQ(items.count("cpil"), 1u);
        EXPECT_EQ(items.at("cpil").second, std::vector<uint8_t>{0});
        EXPECT_EQ(items.count("(c)too"), 1u);
    }
    {
        SCOPED_TRACE("track 3 of 0");
        testcommon::TagObject tags;
        tags.Dword("Meta_Enable", 1).Dword("Number", 3).Dword("Total_Tracks", 0);
        const auto items = ItemData(EncodeTagged(dir, 2, tags.get(), nullptr, nullptr, "b"));
        ASSERT_EQ(items.count("trkn"), 1u);
        EXPECT_EQ(items.at("trkn").second, (std::vector<uint8_t>{0, 0, 0, 3, 0, 0, 0, 0}));
    }
}

TEST(AacPlugItems, MetaEnableZeroWritesNoTagsAtAll)
{
    testcommon::TempFolder dir;
    testcommon::TagObject tags;
    FillFullTagSet(tags);
    tags.Dword("Meta_Enable", 0);
    const fs::path m4a = EncodeTagged(dir, 2, tags.get());
    EXPECT_TRUE(ItemData(m4a).empty());
    EXPECT_EQ(testcommon::FindBox(testcommon::ParseBoxes(ReadFile(m4a)), "moov.udta.meta.ilst"),
              nullptr);

    const fs::path aac = EncodeTagged(dir, 0, tags.get());
    const auto report = Id3Report(aac);
    EXPECT_EQ(report.at("v2_at_start"), "False");
    EXPECT_EQ(report.at("v1_at_end"), "False");
    const std::vector<uint8_t> data = ReadFile(aac);
    EXPECT_EQ(CountAdtsFrames(data, 0, data.size()) > 0, true);
}

TEST(AacPlugId3, AdtsStreamStartsWithId3v2AndEndsWithId3v1)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        testcommon::TempFolder dir;
        testcommon::TagObject tags;
        FillFullTagSet(tags);
        tags.Str("UTF8_Title", "Plain Title");
        const fs::path aac = EncodeTagged(dir, mode, tags.get());
        const auto report = Id3Report(aac);
        ASSERT_EQ(report.at("status"), "0");
        EXPECT_EQ(report.at("v2_at_start"), "True");
        EXPECT_EQ(report.at("v2:TIT2"), "Plain Title");
        EXPECT_EQ(report.at("v1_at_end"), "True");
        EXPECT_EQ(report.at("v1_title"), "Plain Title");
        // Between the two tags nothing but whole ADTS frames.
        const std::vector<uint8_t> data = ReadFile(aac);
        const std::size_t start = std::stoul(report.at("v2_size"));
        const std::size_t end = data.size() - 128;
        const uint32_t frames = CountAdtsFrames(data, start, end);
        EXPECT_GT(frames, 5u);
        std::size_t at = start;
        for (uint32_t i = 0; i < frames; ++i)
            at += ((data[at + 3] & 0x03) << 11) | (data[at + 4] << 3) | (data[at + 5] >> 5);
        EXPECT_EQ(at, end);
    }
}

TEST(AacPlugId3, SwitchesChooseEachTag)
{
    struct Case {
        uint32_t v2, v1;
    } cases[] = {{1, 0}, {0, 1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.v2) + "/" + std::to_string(c.v1));
        testcommon::TempFolder dir;
        testcommon::TagObject tags;
        tags.Dword("Meta_Enable", 1)
            .Dword("ID3V2_Enable", c.v2)
            .Dword("ID3V1_Enable", c.v1)
            .Dword("ID3V2_Enc", 1)
            .Str("UTF8_Title", "T");
        const auto report = Id3Report(EncodeTagged(dir, 0, tags.get()));
        EXPECT_EQ(report.at("v2_at_start"), c.v2 ? "True" : "False");
        EXPECT_EQ(report.at("v1_at_end"), c.v1 ? "True" : "False");
    }
}

TEST(AacPlugReplayGain, ItemsTextsAndTheHostRecord)
{
    struct Case {
        int mode;
        float gain, peak;
        const char* gainText;
        const char* peakText;
    } cases[] = {
        {2, -7.5f, 0.5f, "-7.50 dB", "0.500000"},
        {2, -7.345f, 0.988739f, "-7.34 dB", "0.988739"},
        {9, 3.0f, 1.25f, "3.00 dB", "1.250000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gainText);
        testcommon::TempFolder dir;
        testcommon::TagObject tags;
        tags.Dword("Meta_Enable", 1);
        bool flag = true;
        RIPLREPLAYGAIN gain = {c.gain, c.peak};
        const auto judged = Mp4Items(EncodeTagged(dir, c.mode, tags.get(), &flag, &gain));
        const std::string mean = "item:----:org.hydrogenaudio.replaygain:";
        EXPECT_EQ(judged.at(mean + "replaygain_originator_code"),
                  "[{\"text\": \"011011000000\", \"dataformat\": 1}]");
        EXPECT_EQ(judged.at(mean + "replaygain_track_gain"),
                  std::string("[{\"text\": \"") + c.gainText + "\", \"dataformat\": 1}]");
        EXPECT_EQ(judged.at(mean + "replaygain_track_peak"),
                  std::string("[{\"text\": \"") + c.peakText + "\", \"dataformat\": 1}]");
        EXPECT_FALSE(flag);
        EXPECT_EQ(gain.trackGain, c.gain);  // unchanged outside the Dolby Pulse choices
        const std::string order = judged.at("order");
        const std::string tail = "(c)too ---- ---- ----";
        ASSERT_GE(order.size(), tail.size());
        EXPECT_EQ(order.substr(order.size() - tail.size()), tail);
    }
}

TEST(AacPlugReplayGain, DolbyPulseChoicesRoundTheHostsGain)
{
    testcommon::TempFolder dir;
    testcommon::TagObject tags;
    tags.Dword("Meta_Enable", 1);
    bool flag = true;
    RIPLREPLAYGAIN gain = {-7.345f, 0.5f};
    const float rounded = ReplayGain_RoundAndLimit(-7.345f);
    const auto judged = Mp4Items(EncodeTagged(dir, 4, tags.get(), &flag, &gain));
    EXPECT_EQ(gain.trackGain, rounded);
    EXPECT_FALSE(flag);
    char text[32];
    std::snprintf(text, sizeof text, "%0.2f dB", static_cast<double>(rounded));
    EXPECT_EQ(judged.at("item:----:org.hydrogenaudio.replaygain:replaygain_track_gain"),
              std::string("[{\"text\": \"") + text + "\", \"dataformat\": 1}]");
}

TEST(AacPlugReplayGain, NothingWithoutBothFlagAndRecordNorInAdts)
{
    testcommon::TempFolder dir;
    testcommon::TagObject tags;
    tags.Dword("Meta_Enable", 1);
    bool flag = true;
    RIPLREPLAYGAIN gain = {-2.0f, 0.5f};
    const auto noFlag = Mp4Items(EncodeTagged(dir, 2, tags.get(), nullptr, &gain, "a"));
    EXPECT_EQ(noFlag.count("item:----:org.hydrogenaudio.replaygain:replaygain_track_gain"), 0u);
    const auto noGain = Mp4Items(EncodeTagged(dir, 5, tags.get(), &flag, nullptr, "b"));
    EXPECT_EQ(noGain.count("item:----:org.hydrogenaudio.replaygain:replaygain_track_gain"), 0u);
    EXPECT_TRUE(flag);
    EncodeTagged(dir, 0, tags.get(), &flag, &gain, "c");
    EXPECT_TRUE(flag);  // the ADTS choices leave the host's flag alone
    EXPECT_EQ(gain.trackGain, -2.0f);
}

TEST(AacPlugReplayGain, AValueWithoutATextGivesNoneOfTheThreeItems)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The Dolby Pulse choices round and limit the gain first, which leaves it finite.
    struct Case {
        const char* what;
        float gain, peak;
        std::vector<int> modes;
    } cases[] = {
        {"gain not a number", nan, 0.5f, {2, 9}},
        {"peak infinite", -3.0f, inf, {2, 5}},
        {"peak not a number", -3.0f, nan, {3, 4}},
        {"gain infinite, peak not a number", -inf, nan, {2, 5}},
        {"gain too large for its text", 1e30f, 0.5f, {2}},
    };
    for (const Case& c : cases) {
        for (int mode : c.modes) {
            SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(mode));
            testcommon::TempFolder dir;
            testcommon::TagObject tags;
            tags.Dword("Meta_Enable", 1);
            bool flag = true;
            RIPLREPLAYGAIN gain = {c.gain, c.peak};
            const auto judged = Mp4Items(EncodeTagged(dir, mode, tags.get(), &flag, &gain));
            for (const auto& [key, value] : judged)
                EXPECT_EQ(key.find("replaygain"), std::string::npos) << key;
            EXPECT_EQ(judged.at("order").find("----"), std::string::npos);
            EXPECT_EQ(judged.count("item:(c)too"), 1u);
            EXPECT_FALSE(flag);
        }
    }
}

TEST(AacPlugReplayGain, WrittenAlsoWhenMetaEnableIsZero)
{
    // The items come from the host's gain record, not from the tag object: its switch
    // governs the tags only.
    testcommon::TempFolder dir;
    testcommon::TagObject tags;
    FillFullTagSet(tags);
    tags.Dword("Meta_Enable", 0);
    bool flag = true;
    RIPLREPLAYGAIN gain = {-7.5f, 0.5f};
    const auto judged = Mp4Items(EncodeTagged(dir, 2, tags.get(), &flag, &gain));
    const std::string mean = "item:----:org.hydrogenaudio.replaygain:";
    EXPECT_EQ(judged.at(mean + "replaygain_originator_code"),
              "[{\"text\": \"011011000000\", \"dataformat\": 1}]");
    EXPECT_EQ(judged.at(mean + "replaygain_track_gain"),
              "[{\"text\": \"-7.50 dB\", \"dataformat\": 1}]");
    EXPECT_EQ(judged.at(mean + "replaygain_track_peak"),
              "[{\"text\": \"0.500000\", \"dataformat\": 1}]");
    EXPECT_EQ(judged.at("order"), "---- ---- ----");
    EXPECT_FALSE(flag);
}

}  // namespace
