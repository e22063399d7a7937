// Tags, gain values, settings records, output names and the list of choices, as the
// plug-in receives them.
#include <gtest/gtest.h>

#include "host_test_support.h"
#include "output_names.h"

namespace {

using namespace hosttest;

// One host run: its exit code and streams, with the lines the fixture plug-in logged during it.
struct Encoded {
    RunResult result;
    std::vector<std::string> log;
};

// Rewrites in.wav in dir with the given shape on every call, then runs "encode" on it with the
// plug-in and the extra arguments; cwd is handed to RunHost unchanged, so only the relative-output
// case sets a working directory.
Encoded Encode(const testcommon::TempFolder& dir, const char* library,
               std::vector<std::string> extra, const WavShape& shape = {.frames = 20000},
               const fs::path& cwd = {})
{
    WriteWav(dir / "in.wav", shape);
    const auto log = dir / "calls.log";
    std::vector<std::string> args = {"encode", (dir / "in.wav").string(), "--plugin", library};
    args.insert(args.end(), extra.begin(), extra.end());
    Encoded encoded;
    // The log file is named through RIPL_FIXTURE_LOG, and it is read only after the host has
    // exited, so it holds every call of the run.
    encoded.result = RunHost(args, {.env = {{"RIPL_FIXTURE_LOG", log.string()}}, .cwd = cwd});
    encoded.log = ReadLines(log);
    return encoded;
}

// A whole-line match, where LinesStartingWith only matches a prefix.
bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Tags, AliasesHostKeysAndDefaultsReachTheTagObject)
{
    testcommon::TempFolder dir;
    WriteBytes(dir / "cover.jpg", std::vector<uint8_t>(1234, 0xAB));
    // Keys come in mixed case ("Artist"), as aliases ("genre", "track") and as host keys
    // ("ID3V1_Enable"); UTF8_Comment comes after comment=c and names the same host key, so its
    // value is the one expected to arrive.
    const auto e = Encode(dir, FIXTURE_AAC_PATH, {"-o",      (dir / "out").string(),
                                                  "--tag",   "title=Blue in Green",
                                                  "--tag",   "Artist=Miles",
                                                  "--tag",   "album=Kind of Blue",
                                                  "--tag",   "albumartist=Miles Davis",
                                                  "--tag",   "genre=Jazz",
                                                  "--tag",   "year=1959",
                                                  "--tag",   "comment=c",
                                                  "--tag",   "lyrics=l",
                                                  "--tag",   "composer=Evans",
                                                  "--tag",   "copyright=(C)",
                                                  "--tag",   "url=http://x",
                                                  "--tag",   "encodedby=riplhost",
                                                  "--tag",   "track=3/5",
                                                  "--tag",   "disc=1/2",
                                                  "--tag",   "compilation=yes",
                                                  "--tag",   "rating=4",
                                                  "--tag",   "ID3V1_Enable=0",
                                                  "--tag",   "UTF8_Comment=host key wins last",
                                                  "--cover", (dir / "cover.jpg").string()});
    ASSERT_EQ(e.result.exitCode, 0) << e.result.err;
    // track=3/5 splits into Number=3 and Total_Tracks=5, compilation=yes arrives as 1, and the
    // cover arrives as its byte count; Meta_Enable, ID3V2_Enable and ID3V2_Enc were never given,
    // so their values are the host's defaults, while the given ID3V1_Enable=0 is kept.
    for (const char* line : {"tag UTF8_Title=Blue in Green",
                             "tag UTF8_Artist=Miles",
                             "tag UTF8_Album=Kind of Blue",
                             "tag UTF8_AlbumArtist=Miles Davis",
                             "tag UTF8_Category=Jazz",
                             "tag UTF8_Year=1959",
                             "tag UTF8_Comment=host key wins last",
                             "tag UTF8_Lyrics=l",
                             "tag UTF8_Composer=Evans",
                             "tag UTF8_Copyright=(C)",
                             "tag UTF8_URL=http://x",
                             "tag UTF8_EncodedBy=riplhost",
                             "tag Number=3",
                             "tag Total_Tracks=5",
                             "tag Disc=1",
                             "tag Total_Discs=2",
                             "tag Compilation=1",
                             "tag Rating=4",
                             "tag Meta_Enable=1",
                             "tag ID3V2_Enable=1",
                             "tag ID3V1_Enable=0",
                             "tag ID3V2_Enc=3",
                             "tag Cover_Art=1234 bytes"})
        EXPECT_TRUE(HasLine(e.log, line)) << line;
    // No gain given: no gain tags either.
    EXPECT_TRUE(LinesStartingWith(e.log, "tag TrackGain").empty());
}

TEST(Gain, GivenValuesGoToTheCloseAndTheTagObject)
{
    testcommon::TempFolder dir;
    const auto e =
        Encode(dir, FIXTURE_AAC_PATH,
               {"--mode", "4", "-o", (dir / "out").string(), "--gain", "-6.5", "--peak", "0.9"});
    ASSERT_EQ(e.result.exitCode, 0) << e.result.err;
    // The tag object gets six decimals for both values, while the close below gets the gain with
    // two ("-6.50") and the peak with six.
    EXPECT_TRUE(HasLine(e.log, "tag TrackGain=-6.500000"));
    EXPECT_TRUE(HasLine(e.log, "tag TrackPeak=0.900000"));
    // at(0) throws when no close was logged, which fails the test instead of reading past the end.
    const auto close = LinesStartingWith(e.log, "DeinitCompress").at(0);
    EXPECT_EQ(Field(close, "flag"), "1");
    EXPECT_EQ(Field(close, "gain"), "-6.50");
    EXPECT_EQ(Field(close, "peak"), "0.900000");
}

TEST(Gain, ReplayGainIsMeasuredOnTheConvertedPcm)
{
    // A 1 kHz sine at half scale on both channels plays at about -6 LUFS: gain about -12 dB.
    for (const char* library : {FIXTURE_AAC_PATH, FIXTURE_LOSSLESS_PATH}) {
        SCOPED_TRACE(library);
        testcommon::TempFolder dir;
        // 24-bit stereo at 48 kHz for three seconds: 144000 frames.
        const auto e = Encode(dir, library, {"-o", (dir / "out").string(), "--replaygain"},
                              {.bits = 24, .channels = 2, .rate = 48000, .frames = 48000 * 3});
        ASSERT_EQ(e.result.exitCode, 0) << e.result.err;
        const auto gainLine = LinesStartingWith(e.log, "tag TrackGain=");
        const auto peakLine = LinesStartingWith(e.log, "tag TrackPeak=");
        ASSERT_EQ(gainLine.size(), 1u);
        ASSERT_EQ(peakLine.size(), 1u);
        // Both prefixes, "tag TrackGain=" and "tag TrackPeak=", are 14 characters long, so
        // substr(14) leaves only the number.
        EXPECT_NEAR(std::stod(gainLine[0].substr(14)), -12.0, 0.5);
        EXPECT_NEAR(std::stod(peakLine[0].substr(14)), 0.5, 0.01);
        const auto close = LinesStartingWith(e.log, "DeinitCompress").at(0);
        // The gain in the close is checked only for the AAC fixture.
        if (std::string(library) == FIXTURE_AAC_PATH) {
            EXPECT_NEAR(std::stod(Field(close, "gain")), -12.0, 0.5);
        }
        // The encode itself still received every frame once.
        EXPECT_EQ(fs::file_size(dir / "out.pcm"),
                  uint64_t(48000 * 3) * (std::string(library) == FIXTURE_AAC_PATH ? 8 : 4));
    }
}

TEST(SettingsRecord, DefaultsAndOptionsByPluginAndMode)
{
    struct Case {
        const char* library;
        std::vector<std::string> args;
        const char* record;
    };
    // Each record is the full comma-separated string the host builds; --bitrate changes the AAC
    // fourth field (32, 24, 256 here), --channel-mode ps the fifth to 8, and the lossless --rate
    // its fourth, where "auto" gives the same 0 as no option.
    const Case cases[] = {
        {FIXTURE_AAC_PATH, {"--mode", "0"}, "20,200,0,128,4"},
        {FIXTURE_AAC_PATH, {"--mode", "7"}, "20,200,1,64,4"},
        {FIXTURE_AAC_PATH,
         {"--mode", "3", "--bitrate", "32", "--channel-mode", "ps"},
         "20,200,1,32,8"},
        {FIXTURE_AAC_PATH,
         {"--mode", "1", "--bitrate", "24"},
         "20,200,1,24,1"},  // stereo not offered: first mode
        {FIXTURE_AAC_PATH, {"--mode", "2", "--bitrate", "256"}, "20,200,0,256,4"},
        {FIXTURE_AAC_PATH, {"--mode", "8", "--channel-mode", "auto"}, "20,200,0,128,1"},
        {FIXTURE_LOSSLESS_PATH, {}, "20,2,2,0,16"},
        {FIXTURE_LOSSLESS_PATH, {"--rate", "22050"}, "20,2,2,22050,16"},
        {FIXTURE_LOSSLESS_PATH, {"--rate", "auto"}, "20,2,2,0,16"},
    };
    for (const auto& c : cases) {
        testcommon::TempFolder dir;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", (dir / "out").string()});
        const auto e = Encode(dir, c.library, args, {.frames = 2000});
        ASSERT_EQ(e.result.exitCode, 0) << e.result.err;
        // The same record must reach both the format query and the open.
        EXPECT_EQ(Field(LinesStartingWith(e.log, "GetInputFormat").at(0), "record"), c.record);
        EXPECT_EQ(Field(LinesStartingWith(e.log, "InitCompress3").at(0), "record"), c.record);
    }
}

TEST(OutputNames, RelativeBaseBecomesAbsoluteAndFoldersTakeTheTitle)
{
    {
        testcommon::TempFolder dir;
        // A relative base with the run's working directory set to dir must reach the open as
        // dir/name.
        const auto e = Encode(dir, FIXTURE_AAC_PATH, {"-o", "name"}, {.frames = 1000}, dir.path());
        ASSERT_EQ(e.result.exitCode, 0) << e.result.err;
        EXPECT_EQ(Field(LinesStartingWith(e.log, "InitCompress3").at(0), "path"),
                  (dir / "name").string());
    }
    {
        testcommon::TempFolder dir;
        fs::create_directory(dir / "music");
        // With a folder as -o, the title names the file, and its '/' becomes '_': "A/B" gives
        // A_B.pcm.
        const auto e = Encode(dir, FIXTURE_LOSSLESS_PATH,
                              {"-o", (dir / "music").string(), "--tag", "title=A/B"});
        ASSERT_EQ(e.result.exitCode, 0) << e.result.err;
        EXPECT_TRUE(fs::exists(dir / "music" / "A_B.pcm"));
    }
    {
        testcommon::TempFolder dir;
        fs::create_directory(dir / "music");
        // With no title, the input's name without extension names the file: in.wav gives in.pcm.
        const auto e = Encode(dir, FIXTURE_LOSSLESS_PATH, {"-o", (dir / "music").string()});
        ASSERT_EQ(e.result.exitCode, 0) << e.result.err;
        EXPECT_TRUE(fs::exists(dir / "music" / "in.pcm"));
    }
    {
        // Non-ASCII names reach the plug-in as wide characters and come back intact.
        testcommon::TempFolder dir;
        const auto e =
            Encode(dir, FIXTURE_AAC_PATH, {"-o", (dir / "Café 東京").string()}, {.frames = 1000});
        ASSERT_EQ(e.result.exitCode, 0) << e.result.err;
        EXPECT_TRUE(fs::exists(dir / "Café 東京.pcm"));
    }
}

// A title that names no file of its own (nothing, "." or "..") gives way to the input's
// name without extension, and that, when it names none either, to the input's whole name.
// Here the system stores names as they are given: dots and spaces make names like any other.
TEST(OutputNames, NamesOfNoFileGiveWayToTheInputsName)
{
    // "..wav" loses ".wav" and leaves ".", which names no file, so the whole "..wav" is kept; a
    // title of "..." or spaces is a name like any other and is used unchanged.
    const struct {
        std::string input, title, output;
    } cases[] = {
        {"in.wav", "", "in.pcm"},     {"in.wav", ".", "in.pcm"},    {"in.wav", "..", "in.pcm"},
        {"in.wav", "...", "....pcm"}, {"in.wav", "   ", "   .pcm"}, {"..wav", "", "..wav.pcm"},
        {"...", "", "....pcm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " titled '" + c.title + "'");
        testcommon::TempFolder dir;
        WriteWav(dir / c.input, {.frames = 1000});
        fs::create_directory(dir / "music");
        std::vector<std::string> args = {"encode",   (dir / c.input).string(),
                                         "--plugin", FIXTURE_LOSSLESS_PATH,
                                         "-o",       (dir / "music").string()};
        if (!c.title.empty())
            args.insert(args.end(), {"--tag", "title=" + c.title});
        const auto result = RunHost(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Comparing the whole set proves that exactly one file was written and that it has the
        // expected name.
        EXPECT_EQ(testcommon::FilesBelow(dir / "music"), std::set<std::string>{c.output});
    }
}

// Here only '/' and NUL cannot stand in a file name; what Windows refuses or keeps for its
// devices is kept.
TEST(OutputNames, TitlesLoseOnlyWhatNoFileNameHereMayHold)
{
    // SafeFileName is called directly here, with no plug-in run; only '/' and NUL become '_', and
    // backslashes, colons and the rest pass through.
    const struct {
        std::string title, name;
    } cases[] = {
        {"A/B", "A_B"},
        {"../escaped", ".._escaped"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"..\\escaped", "..\\escaped"},
        {"Side: A*?\"<>|", "Side: A*?\"<>|"},
        {"Café 東京", "Café 東京"},
        // Device names are Windows's: here they are file names like any other.
        {"CON", "CON"},
        {"nul.txt", "nul.txt"},
        {"Com1 ", "Com1 "},
        {"CONIN$", "CONIN$"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(riplhost::SafeFileName(c.title), c.name) << c.title;
}

TEST(List, ShowsEveryOutputChoice)
{
    const auto aac = RunHost({"list", "--plugin", FIXTURE_AAC_PATH});
    ASSERT_EQ(aac.exitCode, 0) << aac.err;
    // Every mode number from 0 to 9 must appear with a space on each side.
    for (int mode = 0; mode < 10; ++mode)
        EXPECT_NE(aac.out.find(" " + std::to_string(mode) + " "), std::string::npos) << mode;
    EXPECT_NE(aac.out.find("fixture 9"), std::string::npos);
    EXPECT_NE(aac.out.find("ripl_fixture_aac"), std::string::npos);

    const auto lossless = RunHost({"list", "--plugin", FIXTURE_LOSSLESS_PATH});
    ASSERT_EQ(lossless.exitCode, 0) << lossless.err;
    // The bytes C3 A9 are é in UTF-8, so the plug-in's description reaches the listing as UTF-8.
    EXPECT_NE(lossless.out.find("lossless fixture \xC3\xA9"), std::string::npos) << lossless.out;
    EXPECT_NE(lossless.out.find(".pcm"), std::string::npos);
}

TEST(PluginSearch, NamedPluginsAreFoundInTheLibFolderBesideTheExecutable)
{
    // An installation laid out like the build: bin/riplhost, lib/libaacplug.so, lib/liblossplug.so.
    testcommon::TempFolder dir;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "lib");
    // The host and its two libraries keep their own file names, and the fixtures are copied under
    // lib<name>.so, the name that a bare --plugin name is looked up as.
    fs::copy_file(RIPLHOST_PATH, dir / "bin" / "riplhost");
    fs::copy_file(RIPLBASE_PATH, dir / "lib" / fs::path(RIPLBASE_PATH).filename());
    fs::copy_file(WIN32LAYER_PATH, dir / "lib" / fs::path(WIN32LAYER_PATH).filename());
    fs::copy_file(FIXTURE_AAC_PATH, dir / "lib" / "libaacplug.so");
    fs::copy_file(FIXTURE_LOSSLESS_PATH, dir / "lib" / "liblossplug.so");
    // Every run below starts the copied executable, so plug-ins are searched for beside the copy
    // and not in the build.
    const RunOptions installed{.program = dir / "bin" / "riplhost"};

    const auto list = RunHost({"list"}, installed);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // The name is padded to a fixed width before its number, so the spacing has to match exactly.
    EXPECT_NE(list.out.find("aacplug    9"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("lossplug   0"), std::string::npos) << list.out;

    WriteWav(dir / "in.wav", {.frames = 1000});
    const auto encode = RunHost(
        {"encode", (dir / "in.wav").string(), "--plugin", "lossplug", "-o", (dir / "out").string()},
        installed);
    ASSERT_EQ(encode.exitCode, 0) << encode.err;
    EXPECT_TRUE(fs::exists(dir / "out.pcm"));

    // With its library gone, the named plug-in cannot be found, and the host exits with 2 and
    // names the plug-in it looked for.
    fs::remove(dir / "lib" / "libaacplug.so");
    const auto missing = RunHost(
        {"encode", (dir / "in.wav").string(), "--plugin", "aacplug", "-o", (dir / "out").string()},
        installed);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("plug-in not found: aacplug"), std::string::npos) << missing.err;
}

}  // namespace
