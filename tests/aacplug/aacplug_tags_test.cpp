// Tags of both kinds of output, judged by mutagen: the items of an MPEG-4 file with their
// data flags, the ID3 tags around an ADTS stream, and the ReplayGain items of the close.
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace aactest;

// Encodes a short signal with these tags; the output file.
fs::path EncodeTagged(const testcommon::TempFolder& dir, int mode, ID3Helper* tags,
                      bool* flag = nullptr, RIPLREPLAYGAIN* gain = nullptr, const char* name = "t")
{
    // Builds the encode job from the arguments, encodes through the linked plug-in at dir/name and
    // returns that base name with the mode's driver extension appended. EXPECT rather than ASSERT
    // is used because gtest's ASSERT macros can only return from functions that return void, and
    // this one returns a path.
    EncodeJob job;
    job.mode = EncoderMode(mode);
    job.seconds = 0.3;
    job.tags = tags;
    job.gainFlag = flag;
    job.gain = gain;
    // Encode is handed the bare base name with no extension. The path returned below adds the
    // driver's extension, so the checks look for the output at base name plus extension.
    const EncodeResult result = Encode(AacPlugin::Linked(), dir / name, job);
    EXPECT_EQ(result.deinit, EncodeOk);
    RIPLDRIVER* driver = nullptr;
    // The extension is asked of the plug-in for the same mode, so the returned path follows
    // whatever that mode's driver names. Only its first four characters are taken, for example
    // ".aac" or ".m4a" as in the working-file choices.
    AACPLUG_Initialize(job.mode, &driver);
    return dir / (std::string(name) + std::string(driver->extension, driver->extension + 4));
}

// mutagen's key of the ReplayGain items, less the item's name.
const std::string ReplayGainKey = "----:org.hydrogenaudio.replaygain:";

// mutagen's value (JSON) of the ReplayGain item of that name; empty when the file has none.
std::string ReplayGainValue(const testcommon::JudgeReport& judged, const std::string& name)
{
    // Returns an empty string when the item is absent, so a comparison with FreeFormText fails
    // visibly instead of dereferencing null.
    const testcommon::JudgeLine* item = judged.Item(ReplayGainKey + name);
    return item ? item->fields[4].json : std::string();
}

// mutagen's value of a free-form item that holds one UTF-8 text.
std::string FreeFormText(const std::string& text)
{
    // For example, FreeFormText("-7.50 dB") gives [{"text": "-7.50 dB", "dataformat": 1}]. The
    // text is pasted in as it is, without JSON escaping.
    return R"([{"text": ")" + text + R"(", "dataformat": 1}])";
}

// Item code (its byte 0xA9 as U+00A9 in UTF-8, as the judge writes it) -> the flags of its
// 'data' box and its value bytes, read from the box tree.
std::map<std::string, std::pair<uint32_t, std::vector<uint8_t>>> ItemData(const fs::path& file)
{
    std::map<std::string, std::pair<uint32_t, std::vector<uint8_t>>> items;
    const std::vector<uint8_t> data = ReadBytes(file);
    const std::vector<testcommon::Box> boxes = testcommon::ParseBoxes(data);
    // A file with no ilst gives an empty map, which is what the Meta_Enable test checks for.
    const testcommon::Box* ilst = testcommon::FindBox(boxes, "moov.udta.meta.ilst");
    if (!ilst)
        return items;
    for (const testcommon::Box& item : ilst->children) {
        std::string code = item.type;
        // A leading raw 0xA9 byte is rewritten as the two-byte UTF-8 "©", so "\xA9nam" becomes
        // "©nam". Keys then compare equal to the judge's codes in the tests.
        if (static_cast<uint8_t>(code[0]) == 0xA9)
            code = "\u00A9" + code.substr(1);
        // Only 'data' children count. If an item has several, or one code appears twice, the last
        // one read wins, because the map entry is overwritten.
        for (const testcommon::Box& child : item.children) {
            if (child.type != "data")
                continue;
            // The first word of a 'data' payload is a version byte followed by 24 bits of type
            // flags; the mask drops the version. The value starts after the next four bytes
            // (payload+8) and runs to the end of the box.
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
    // Mode 2 produces an MPEG-4 file, so mutagen judges it as "mp4".
    const testcommon::JudgeReport judged = testcommon::RunMutagenJudge("mp4", file);
    ASSERT_EQ(judged.status, 0);
    // The items must appear in exactly this order, with the encoding tool item last.
    EXPECT_EQ(judged.List("ilst_order"),
              (std::vector<std::string>{"trkn", "disk", "cpil", "\u00A9nam", "\u00A9ART", "aART",
                                        "\u00A9alb", "gnre", "\u00A9cmt", "\u00A9lyr", "\u00A9day",
                                        "\u00A9cpy", "\u00A9url", "\u00A9enc", "\u00A9wrt", "popm",
                                        "covr", "\u00A9too"}));
    // mutagen's value of each item by mutagen's key, as JSON.
    const std::map<std::string, std::string> values = {
        {"trkn", R"([[3, 12]])"},
        {"disk", R"([[1, 2]])"},
        {"cpil", R"(true)"},
        {"\u00A9nam", R"(["Title \u00e9t\u00e9"])"},
        {"\u00A9ART", R"(["Artist"])"},
        {"aART", R"(["Album Artist"])"},
        {"\u00A9alb", R"(["Album"])"},
        {"\u00A9gen", R"(["Rock"])"},  // mutagen shows 'gnre' by its name
        {"\u00A9cmt", R"(["Comment"])"},
        {"\u00A9lyr", R"(["La la la"])"},
        {"\u00A9day", R"(["1999"])"},
        {"\u00A9cpy", R"(["(C) Someone"])"},
        {"\u00A9url", R"(["https://example.org/track"])"},
        {"\u00A9enc", R"(["Encoder Person"])"},
        {"\u00A9wrt", R"(["Composer"])"},
        // The bytes as given, with the format their JPEG signature gives.
        {"covr", R"([{"cover": "ffd8ffe001020304ffd9", "imageformat": 13}])"},
    };
    for (const auto& [key, value] : values) {
        const testcommon::JudgeLine* item = judged.Item(key);
        ASSERT_NE(item, nullptr) << key;
        EXPECT_EQ(item->fields[4].json, value) << key;
    }
    // The tool text is checked only as a prefix: rfind with start position 0 can match only at
    // position 0.
    const testcommon::JudgeLine* tool = judged.Item("\u00A9too");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->fields[4].json.rfind(R"(["Tolvana ()", 0), 0u) << tool->fields[4].json;

    // The flags are checked from the raw box tree rather than from mutagen. In the MPEG-4 item
    // convention, 0 is binary, 1 is UTF-8 text, 21 is a signed big-endian integer and 13 is JPEG.
    const auto items = ItemData(file);
    const std::map<std::string, uint32_t> flags = {
        {"trkn", 0},      {"disk", 0},      {"cpil", 21},     {"\u00A9nam", 1}, {"\u00A9ART", 1},
        {"aART", 1},      {"\u00A9alb", 1}, {"gnre", 0},      {"\u00A9cmt", 1}, {"\u00A9lyr", 1},
        {"\u00A9day", 1}, {"\u00A9cpy", 1}, {"\u00A9url", 1}, {"\u00A9enc", 1}, {"\u00A9wrt", 1},
        {"popm", 21},     {"covr", 13},     {"\u00A9too", 1},
    };
    for (const auto& [code, flag] : flags) {
        ASSERT_TRUE(items.count(code)) << code;
        EXPECT_EQ(items.at(code).first, flag) << code;
    }
    // The trkn value is two zero bytes, the track as 16-bit big-endian (3), the total (12), then
    // two zero bytes.
    EXPECT_EQ(items.at("trkn").second, (std::vector<uint8_t>{0, 0, 0, 3, 0, 12, 0, 0}));
    // The disk value is six bytes: two zero bytes, disc 1 and total 2, with no trailing pad.
    EXPECT_EQ(items.at("disk").second, (std::vector<uint8_t>{0, 0, 0, 1, 0, 2}));
    // The set's "rock" becomes genre number 18, stored big-endian in two bytes.
    EXPECT_EQ(items.at("gnre").second, (std::vector<uint8_t>{0, 18}));
    // A rating of 4 in the full set gives popm byte 196, matching the rating table below.
    EXPECT_EQ(items.at("popm").second, std::vector<uint8_t>{196});
    EXPECT_EQ(items.count("\u00A9gen"), 0u);
}

TEST(AacPlugItems, RatingMapsToThePopmByte)
{
    // Ratings 1 to 4 map to 1, 64, 128 and 196, and 5 maps to 255. A rating above 5 is clamped (9
    // gives 255), and 0 writes no popm item at all (marked -1 here).
    const std::pair<uint32_t, int> cases[] = {{0, -1},  {1, 1},   {2, 64}, {3, 128},
                                              {4, 196}, {5, 255}, {9, 255}};
    for (const auto& [stars, byte] : cases) {
        SCOPED_TRACE(stars);
        testcommon::TempFolder dir;
        testcommon::TagObject tags;
        tags.Dword("Meta_Enable", 1).Dword("Rating", stars);
        // Mode 8 output is read as an MPEG-4 box tree.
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
        // Genre numbers are compared as two big-endian bytes; for example, 148 is expected as {0,
        // 148}.
        if (c.gnre > 0) {
            ASSERT_EQ(items.count("gnre"), 1u);
            EXPECT_EQ(items.at("gnre").second,
                      (std::vector<uint8_t>{uint8_t(c.gnre >> 8), uint8_t(c.gnre & 0xFF)}));
            EXPECT_EQ(items.count("\u00A9gen"), 0u);
        } else {
            ASSERT_EQ(items.count("\u00A9gen"), 1u);
            // The '©gen' value bytes must be the given text unchanged, including the empty text,
            // which gives an empty value.
            EXPECT_EQ(std::string(items.at("\u00A9gen").second.begin(),
                                  items.at("\u00A9gen").second.end()),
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
        // Track 0 suppresses trkn even though a total of 12 is given, and an empty cover
        // suppresses covr. An empty title still produces '©nam' with an empty value, and
        // compilation 2 is written as cpil byte 0.
        tags.Dword("Meta_Enable", 1)
            .Dword("Number", 0)
            .Dword("Total_Tracks", 12)
            .Dword("Compilation", 2)
            .Str("UTF8_Title", "")
            .Binary("Cover_Art", {});
        // The names "a" and "b" keep the two encodes in one folder from sharing a file.
        const auto items = ItemData(EncodeTagged(dir, 2, tags.get(), nullptr, nullptr, "a"));
        EXPECT_EQ(items.count("trkn"), 0u);
        EXPECT_EQ(items.count("covr"), 0u);
        ASSERT_EQ(items.count("\u00A9nam"), 1u);
        EXPECT_TRUE(items.at("\u00A9nam").second.empty());
        ASSERT_EQ(items.count("cpil"), 1u);
        EXPECT_EQ(items.at("cpil").second, std::vector<uint8_t>{0});
        // The encoder-tool item is written even when every other value is empty or dropped.
        EXPECT_EQ(items.count("\u00A9too"), 1u);
    }
    {
        SCOPED_TRACE("track 3 of 0");
        testcommon::TagObject tags;
        tags.Dword("Meta_Enable", 1).Dword("Number", 3).Dword("Total_Tracks", 0);
        const auto items = ItemData(EncodeTagged(dir, 2, tags.get(), nullptr, nullptr, "b"));
        ASSERT_EQ(items.count("trkn"), 1u);
        // A zero total is still written: track 3 is kept, with zeros in the total field.
        EXPECT_EQ(items.at("trkn").second, (std::vector<uint8_t>{0, 0, 0, 3, 0, 0, 0, 0}));
    }
}

TEST(AacPlugItems, MetaEnableZeroWritesNoTagsAtAll)
{
    testcommon::TempFolder dir;
    testcommon::TagObject tags;
    FillFullTagSet(tags);
    // The switch is set to 0 after FillFullTagSet has set it to 1, so every other tag is present
    // and only the switch turns them off.
    tags.Dword("Meta_Enable", 0);
    const fs::path m4a = EncodeTagged(dir, 2, tags.get());
    // No ilst box is written at all, not merely an empty one.
    EXPECT_TRUE(ItemData(m4a).empty());
    EXPECT_EQ(testcommon::FindBox(testcommon::ParseBoxes(ReadBytes(m4a)), "moov.udta.meta.ilst"),
              nullptr);

    const fs::path aac = EncodeTagged(dir, 0, tags.get());
    const testcommon::JudgeReport report = testcommon::RunMutagenJudge("id3", aac);
    ASSERT_EQ(report.status, 0);
    EXPECT_EQ(report.Value("id3v2_size"), "0");
    EXPECT_EQ(report.Value("id3v1_present"), "false");
    const std::vector<uint8_t> data = ReadBytes(aac);
    // Counting from offset 0 shows that the untagged stream begins directly with an ADTS frame.
    EXPECT_EQ(CountAdtsFrames(data, 0, data.size()) > 0, true);
}

// A cover's format, told by its first bytes, is named alike in both kinds of output: by the
// MIME type of the ID3 picture frame ahead of a ".aac" stream and by the flags of an MPEG-4
// file's 'covr' item.
TEST(AacPlugCover, BothKindsOfOutputNameTheSameFormat)
{
    const struct {
        const char* what;
        std::vector<uint8_t> picture;
        const char* mimeType;
        uint32_t flags;
    } cases[] = {
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0x01, 0x02}, "image/jpeg", 13},
        {"PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x0D}, "image/png", 14},
        {"BMP", {'B', 'M', 0x46, 0x00, 0x00, 0x00}, "image/bmp", 27},
        {"another format", {'G', 'I', 'F', '8', '9', 'a'}, "image/", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testcommon::TempFolder dir;
        testcommon::TagObject tags;
        tags.Dword("Meta_Enable", 1)
            .Dword("ID3V2_Enable", 1)
            .Dword("ID3V2_Enc", 3)
            .Binary("Cover_Art", c.picture);

        const testcommon::JudgeReport id3 =
            testcommon::RunMutagenJudge("id3", EncodeTagged(dir, 0, tags.get()));
        ASSERT_EQ(id3.status, 0);
        // Finds the first ID3v2 frame whose field 0 is "APIC"; its field 1 holds the picture's
        // members.
        const testcommon::JudgeLine* apic = id3.Where("id3v2_frame", 0, "APIC");
        ASSERT_NE(apic, nullptr);
        const testcommon::JudgeField* mime = apic->fields[1].Member("mime");
        ASSERT_NE(mime, nullptr);
        EXPECT_EQ(mime->text, c.mimeType);

        const auto items = ItemData(EncodeTagged(dir, 2, tags.get()));
        ASSERT_EQ(items.count("covr"), 1u);
        EXPECT_EQ(items.at("covr").first, c.flags);
        // The covr value must be the picture bytes exactly as given, with no conversion.
        EXPECT_EQ(items.at("covr").second, c.picture);
    }
}

TEST(AacPlugId3, AdtsStreamStartsWithId3v2AndEndsWithId3v1)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        testcommon::TempFolder dir;
        testcommon::TagObject tags;
        FillFullTagSet(tags);
        // A plain ASCII title replaces the set's accented one, so the same text can be compared in
        // both ID3v2 and ID3v1.
        tags.Str("UTF8_Title", "Plain Title");
        const fs::path aac = EncodeTagged(dir, mode, tags.get());
        const testcommon::JudgeReport report = testcommon::RunMutagenJudge("id3", aac);
        ASSERT_EQ(report.status, 0);
        // The reported ID3v2 size is the offset where the audio starts.
        const std::size_t start = std::stoul(report.Value("id3v2_size"));
        EXPECT_GT(start, 0u);
        EXPECT_EQ(FrameText(report, "id3v2_frame", "TIT2"), "Plain Title");
        EXPECT_EQ(report.Value("id3v1_present"), "true");
        EXPECT_EQ(FrameText(report, "id3v1_frame", "TIT2"), "Plain Title");
        // Between the two tags nothing but whole ADTS frames.
        const std::vector<uint8_t> data = ReadBytes(aac);
        // The ID3v1 tag is a fixed 128 bytes at the end of the file.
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
        const testcommon::JudgeReport report =
            testcommon::RunMutagenJudge("id3", EncodeTagged(dir, 0, tags.get()));
        ASSERT_EQ(report.status, 0);
        // An ID3v2 size of "0" is how the judge reports that no ID3v2 tag is present.
        EXPECT_EQ(report.Value("id3v2_size") != "0", c.v2 != 0);
        EXPECT_EQ(report.Value("id3v1_present"), c.v1 ? "true" : "false");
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
        const testcommon::JudgeReport judged =
            testcommon::RunMutagenJudge("mp4", EncodeTagged(dir, c.mode, tags.get(), &flag, &gain));
        // The originator code is the same constant for every case.
        EXPECT_EQ(ReplayGainValue(judged, "replaygain_originator_code"),
                  FreeFormText("011011000000"));
        EXPECT_EQ(ReplayGainValue(judged, "replaygain_track_gain"), FreeFormText(c.gainText));
        EXPECT_EQ(ReplayGainValue(judged, "replaygain_track_peak"), FreeFormText(c.peakText));
        // Deinit clears the host's flag once the items are written.
        EXPECT_FALSE(flag);
        EXPECT_EQ(gain.trackGain, c.gain);  // unchanged outside the Dolby Pulse choices
        const std::vector<std::string> order = judged.List("ilst_order");
        const std::vector<std::string> tail = {"\u00A9too", "----", "----", "----"};
        ASSERT_GE(order.size(), tail.size());
        // The three free-form ReplayGain items come last, right after the encoder-tool item.
        EXPECT_EQ(std::vector<std::string>(order.end() - 4, order.end()), tail);
    }
}

TEST(AacPlugReplayGain, DolbyPulseChoicesRoundTheHostsGain)
{
    testcommon::TempFolder dir;
    testcommon::TagObject tags;
    tags.Dword("Meta_Enable", 1);
    bool flag = true;
    RIPLREPLAYGAIN gain = {-7.345f, 0.5f};
    // The expected value is computed with the same rounding function. The test then checks that
    // mode 4 writes it back into the host's record and into the gain text.
    const float rounded = ReplayGain_RoundAndLimit(-7.345f);
    const testcommon::JudgeReport judged =
        testcommon::RunMutagenJudge("mp4", EncodeTagged(dir, 4, tags.get(), &flag, &gain));
    EXPECT_EQ(gain.trackGain, rounded);
    EXPECT_FALSE(flag);
    char text[32];
    std::snprintf(text, sizeof text, "%0.2f dB", static_cast<double>(rounded));
    EXPECT_EQ(ReplayGainValue(judged, "replaygain_track_gain"), FreeFormText(text));
}

TEST(AacPlugReplayGain, NothingWithoutBothFlagAndRecordNorInAdts)
{
    testcommon::TempFolder dir;
    testcommon::TagObject tags;
    tags.Dword("Meta_Enable", 1);
    bool flag = true;
    RIPLREPLAYGAIN gain = {-2.0f, 0.5f};
    const testcommon::JudgeReport noFlag =
        testcommon::RunMutagenJudge("mp4", EncodeTagged(dir, 2, tags.get(), nullptr, &gain, "a"));
    ASSERT_EQ(noFlag.status, 0);
    EXPECT_EQ(noFlag.Item(ReplayGainKey + "replaygain_track_gain"), nullptr);
    const testcommon::JudgeReport noGain =
        testcommon::RunMutagenJudge("mp4", EncodeTagged(dir, 5, tags.get(), &flag, nullptr, "b"));
    ASSERT_EQ(noGain.status, 0);
    EXPECT_EQ(noGain.Item(ReplayGainKey + "replaygain_track_gain"), nullptr);
    EXPECT_TRUE(flag);
    // The ADTS mode 0 ignores both the flag and the record.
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
            const testcommon::JudgeReport judged = testcommon::RunMutagenJudge(
                "mp4", EncodeTagged(dir, mode, tags.get(), &flag, &gain));
            ASSERT_EQ(judged.status, 0);
            // No free-form item of any kind is written, not only none of the three ReplayGain
            // names.
            for (const std::string& code : judged.List("ilst_order"))
                EXPECT_NE(code, "----");
            for (const testcommon::JudgeLine* item : judged.All("item"))
                EXPECT_EQ(item->fields[3].text.find("replaygain"), std::string::npos)
                    << item->Json();
            EXPECT_NE(judged.Item("\u00A9too"), nullptr);
            // The host's flag is still cleared even though no item was written.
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
    const testcommon::JudgeReport judged =
        testcommon::RunMutagenJudge("mp4", EncodeTagged(dir, 2, tags.get(), &flag, &gain));
    EXPECT_EQ(ReplayGainValue(judged, "replaygain_originator_code"), FreeFormText("011011000000"));
    EXPECT_EQ(ReplayGainValue(judged, "replaygain_track_gain"), FreeFormText("-7.50 dB"));
    EXPECT_EQ(ReplayGainValue(judged, "replaygain_track_peak"), FreeFormText("0.500000"));
    // With tags switched off, the ilst holds only the three ReplayGain items, without even the
    // encoder-tool item.
    EXPECT_EQ(judged.List("ilst_order"), (std::vector<std::string>{"----", "----", "----"}));
    EXPECT_FALSE(flag);
}

}  // namespace
