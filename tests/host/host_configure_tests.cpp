// riplhost configure: the plug-in's own panel edits the record, the host stores it per
// plug-in and choice, and encode uses it; bad stored files and unknown picks store
// nothing.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "common/ffmpeg_judge.h"
#include "host_test_support.h"
#include "settings_store.h"

namespace {

using namespace hosttest;

// Matches whole lines only: prefixing a newline lets the first line match, and the line must be
// followed by a newline. For text "a\nb\n" and line "b", "\nb\n" is found in "\na\nb\n", but line
// "a\nb" or a part such as "b" of "ab\n" would not match this way.
bool HasLine(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Runs riplhost configure on one plug-in with XDG_CONFIG_HOME set to dir/config and the fixture
// call log at dir/calls.log, so each test's stored records and logged calls stay inside its own
// folder; the extra arguments follow the plug-in.
RunResult Configure(const testcommon::TempFolder& dir, const char* plugin,
                    std::vector<std::string> extra)
{
    std::vector<std::string> args = {"configure", "--plugin", plugin};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunHost(args, {.env = {{"XDG_CONFIG_HOME", (dir / "config").string()},
                                  {"RIPL_FIXTURE_LOG", (dir / "calls.log").string()}}});
}

// Path of the record configure stores for one plug-in and output choice under the config folder
// set by Configure; for "aacplug" and mode 3 this is config/tolvana/aacplug-mode3.rec.
fs::path StoredFile(const testcommon::TempFolder& dir, const std::string& plugin, int mode)
{
    return dir / "config" / "tolvana" / (plugin + "-mode" + std::to_string(mode) + ".rec");
}

// Lays each word out as four bytes, lowest byte first, so 20 becomes 14 00 00 00 in hex and five
// words make a 20-byte file, the length the refusal messages call "record 20".
std::vector<uint8_t> RecordBytes(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
    return bytes;
}

// Each case starts from an empty folder, runs configure with its picks, and checks the printed
// lists, the stored bytes, the "stored record" line and that the folder holds the one record file.
TEST(Configure, ListsPicksAndStoresThePanelsRecord)
{
    struct Case {
        const char* plugin;
        const char* name;
        int mode;
        std::vector<std::string> picks;
        std::vector<std::string> lines;  // printed, in any order
        std::vector<uint32_t> record;
    };
    // The first case has no picks, so it shows the panel's defaults with nothing stored; the
    // others check that a pick changes the words of the record and what a list then offers.
    const Case cases[] = {
        {AACPLUG_PATH,
         "aacplug",
         0,
         {},
         {"aacplug mode 0 (.aac (AAC)), stored record: none",
          "list 1002: 48 kbit/s | 56 kbit/s | 64 kbit/s | 72 kbit/s | 80 kbit/s | 96 kbit/s | 112 "
          "kbit/s | "
          "128 kbit/s | 144 kbit/s | 160 kbit/s | 192 kbit/s | 224 kbit/s | 240 kbit/s | 256 "
          "kbit/s | "
          "288 kbit/s | 320 kbit/s; selected: 128 kbit/s",
          "list 1001: Auto | Mono | Stereo; selected: Stereo"},
         {20, 200, 0, 128, 4}},
        {AACPLUG_PATH,
         "aacplug",
         3,
         {"32 kbit/s", "Parametric Stereo"},
         {"picked: 32 kbit/s", "picked: Parametric Stereo",
          "list 1001: Auto | Mono | Parametric Stereo; selected: Parametric Stereo"},
         {20, 200, 1, 32, 8}},
        // The channel mode kept from before comes back with a rate that allows it.
        {AACPLUG_PATH,
         "aacplug",
         2,
         {"64 kbit/s", "128 kbit/s"},
         {"list 1001: Auto | Mono | Stereo; selected: Mono"},
         {20, 200, 0, 128, 2}},
        // Left to right: bits, channels, rate.
        {LOSSPLUG_PATH,
         "lossplug",
         0,
         {"22050 Hz"},
         {"list 1001: 16-bit; selected: 16-bit", "list 1000: Stereo; selected: Stereo",
          "list 1002: Auto | 96000 Hz | 48000 Hz | 44100 Hz | 32000 Hz | 24000 Hz | 22050 Hz | "
          "16000 Hz; "
          "selected: 22050 Hz"},
         {20, 2, 2, 22050, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " mode " << c.mode);
        testcommon::TempFolder dir;
        // Each pick is passed as its own "--pick <text>" pair, in the order given, so later picks
        // are made on the panel after earlier ones.
        std::vector<std::string> args = {"--mode", std::to_string(c.mode)};
        for (const auto& pick : c.picks)
            args.insert(args.end(), {"--pick", pick});
        const auto result = Configure(dir, c.plugin, args);
        // Stops this case on a failed run, since the printed lines and stored file would only add
        // noise.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        for (const auto& line : c.lines)
            EXPECT_TRUE(HasLine(result.out, line)) << line << "\n" << result.out;
        // The same little-endian layout as RecordBytes, built inline from the case's words.
        std::vector<uint8_t> expected;
        for (uint32_t w : c.record)
            for (int i = 0; i < 4; ++i)
                expected.push_back(uint8_t(w >> (8 * i)));
        const auto file = StoredFile(dir, c.name, c.mode);
        EXPECT_EQ(ReadBytes(file), expected);
        // Joins the words with commas as the host prints them, so {20,200,0,128,4} gives
        // "20,200,0,128,4".
        std::string words;
        for (uint32_t w : c.record)
            words += (words.empty() ? "" : ",") + std::to_string(w);
        EXPECT_TRUE(HasLine(result.out, "stored record: " + words + " in " + file.string()))
            << result.out;
        // Written under another name and renamed: nothing else is left in the folder.
        size_t files = 0;
        // Counts every entry in the tolvana folder; a temporary file left behind by the store
        // would make this 2.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path()))
            ++files;
        EXPECT_EQ(files, 1u);
    }
}

// Storing mode 0 between the two mode 1 runs checks that records are kept per output choice: the
// second mode 1 run must open its panel on the mode 1 record (40 kbit/s, last word 8), the pick of
// Mono changes only the last word to 2, and the mode 0 file keeps 256 kbit/s.
TEST(Configure, TheStoredRecordIsOpenedAgainAndKeptPerPluginAndMode)
{
    testcommon::TempFolder dir;
    ASSERT_EQ(Configure(dir, AACPLUG_PATH,
                        {"--mode", "1", "--pick", "40 kbit/s", "--pick", "Parametric Stereo"})
                  .exitCode,
              0);
    ASSERT_EQ(Configure(dir, AACPLUG_PATH, {"--mode", "0", "--pick", "256 kbit/s"}).exitCode, 0);
    const auto again = Configure(dir, AACPLUG_PATH, {"--mode", "1", "--pick", "Mono"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // The first printed line names the record the panel is opened with, before any pick is made.
    EXPECT_TRUE(HasLine(again.out, "aacplug mode 1 (.aac (HE AAC)), stored record: 20,200,1,40,8"))
        << again.out;
    EXPECT_TRUE(
        HasLine(again.out,
                "list 1001: Auto | Mono | Parametric Stereo | Stereo; selected: Parametric Stereo"))
        << again.out;
    EXPECT_EQ(ReadBytes(StoredFile(dir, "aacplug", 1)), RecordBytes({20, 200, 1, 40, 2}));
    EXPECT_EQ(ReadBytes(StoredFile(dir, "aacplug", 0)), RecordBytes({20, 200, 0, 256, 4}));
}

// A stored file the panel does not take over (another plug-in's record, a damaged one)
// is refused by encode, with advice that works: configure opens the panel with it (or,
// when the file has not a record's length, with none), the panel starts from its
// defaults, and its record replaces the file.
TEST(Configure, StoredFilesThePanelDoesNotTakeAreReplacedWithThePanelsRecord)
{
    // One stored file the panel does not take, the messages expected from both encode and
    // configure, and the record the panel is then opened with.
    struct Case {
        const char* label;
        const char* plugin;
        const char* name;
        std::vector<uint8_t> stored;
        std::vector<std::string> messages;
        const char* openedWith;  // the stored record the panel is opened with
    };
    // Swapped records fail on the version word, files of the wrong length fail without being
    // opened on them ("none"), and a 20-byte file with a wrong size word is still handed to the
    // panel as it is.
    const Case cases[] = {
        {"record of the other plug-in",
         FIXTURE_AAC_PATH,
         "ripl_fixture_aac",
         RecordBytes({20, 2, 2, 22050, 16}),
         {"holds a record of another plug-in", "version word is 2", "writes version 200"},
         "20,2,2,22050,16"},
        {"aacplug's record given to lossplug",
         FIXTURE_LOSSLESS_PATH,
         "ripl_fixture_lossless",
         RecordBytes({20, 200, 0, 128, 4}),
         {"holds a record of another plug-in", "version word is 200", "writes version 2"},
         "20,200,0,128,4"},
        {"short file",
         FIXTURE_AAC_PATH,
         "ripl_fixture_aac",
         std::vector<uint8_t>(13, 7),
         {"is damaged", "holds 13 bytes", "record 20"},
         "none"},
        {"long file",
         FIXTURE_LOSSLESS_PATH,
         "ripl_fixture_lossless",
         RecordBytes({20, 2, 2, 0, 16, 0}),
         {"is damaged", "holds 24 bytes", "record 20"},
         "none"},
        // Not read at all: only a file of the record's length is.
        {"huge file",
         FIXTURE_AAC_PATH,
         "ripl_fixture_aac",
         {},
         {"is damaged", "holds 4294967296 bytes", "record 20"},
         "none"},
        {"wrong size word",
         FIXTURE_LOSSLESS_PATH,
         "ripl_fixture_lossless",
         RecordBytes({7, 2, 2, 0, 16}),
         {"is damaged", "size word is 7, not 20"},
         "7,2,2,0,16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testcommon::TempFolder dir;
        const auto file = StoredFile(dir, c.name, 0);
        fs::create_directories(file.parent_path());
        WriteBytes(file, c.stored);
        // An empty stored vector marks the huge case: the file is grown to 2 to the 32nd bytes,
        // 4294967296, the count the messages must give.
        if (c.stored.empty())
            fs::resize_file(file, uint64_t(1) << 32);
        // For the huge file only its size is compared afterwards, rather than reading four
        // gigabytes back.
        const auto storedSize = fs::file_size(file);
        const std::map<std::string, std::string> env = {
            {"XDG_CONFIG_HOME", (dir / "config").string()},
            {"RIPL_FIXTURE_LOG", (dir / "calls.log").string()}};

        // encode refuses it before anything is written, and says what to run.
        WriteWav(dir / "in.wav", {.frames = 1000});
        const std::vector<std::string> encodeArgs = {"encode",   (dir / "in.wav").string(),
                                                     "--plugin", c.plugin,
                                                     "-o",       (dir / "out").string()};
        // Encode must exit 1, name the stored file, give each expected message and the exact
        // configure command that replaces it.
        const auto refused = RunHost(encodeArgs, {.env = env});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find(file.string()), std::string::npos) << refused.err;
        for (const auto& message : c.messages)
            EXPECT_NE(refused.err.find(message), std::string::npos) << refused.err;
        // The advice must end the line right after "--mode 0", so that it can be run as printed.
        const std::string advice =
            std::string("run: riplhost configure --plugin ") + c.plugin + " --mode 0\n";
        EXPECT_NE(refused.err.find(advice), std::string::npos) << refused.err;
        // No output file means the refusal came before encoding started; the stored file is
        // checked unchanged as well.
        EXPECT_FALSE(fs::exists(dir / "out.pcm"));
        if (c.stored.empty())
            EXPECT_EQ(fs::file_size(file), storedSize);
        else
            EXPECT_EQ(ReadBytes(file), c.stored);

        // The advice, as given: the panel's defaults are stored over the file.
        fs::remove(dir / "calls.log");
        const auto configured =
            RunHost({"configure", "--plugin", c.plugin, "--mode", "0"}, {.env = env});
        ASSERT_EQ(configured.exitCode, 0) << configured.err;
        for (const auto& message : c.messages)
            EXPECT_NE(configured.err.find(message), std::string::npos) << configured.err;
        EXPECT_NE(configured.err.find("the panel starts from its defaults, and the record it "
                                      "gives replaces the file"),
                  std::string::npos)
            << configured.err;
        EXPECT_NE(configured.out.find("which the panel does not take"), std::string::npos)
            << configured.out;
        // Collects the stored field of each panel opening; only the last one is the panel whose
        // record replaces the file.
        std::vector<std::string> opened;
        for (const auto& line : LinesStartingWith(ReadLines(dir / "calls.log"), "OpenConfig"))
            opened.push_back(Field(line, "stored"));
        // The check of the version word opens a panel without a record first.
        EXPECT_EQ(opened.back(), c.openedWith);
        // A configure run in a fresh folder, with nothing stored, gives the panel's default
        // record; the replaced file must hold exactly those bytes.
        testcommon::TempFolder fresh;
        ASSERT_EQ(RunHost({"configure", "--plugin", c.plugin},
                          {.env = {{"XDG_CONFIG_HOME", (fresh / "config").string()}}})
                      .exitCode,
                  0);
        EXPECT_EQ(ReadBytes(file), ReadBytes(StoredFile(fresh, c.name, 0)));

        // And encode takes it.
        const auto encoded = RunHost(encodeArgs, {.env = env});
        EXPECT_EQ(encoded.exitCode, 0) << encoded.err;
        EXPECT_TRUE(fs::exists(dir / "out.pcm"));
    }
}

// Each case must exit 2 and say "nothing stored", leaving a stored file byte for byte as it was
// and creating none where there was none.
TEST(Configure, UnknownPicksStoreNothing)
{
    struct Case {
        const char* label;
        const char* plugin;
        const char* name;
        // nullopt means no file exists before configure runs.
        std::optional<std::vector<uint8_t>> stored;
        std::vector<std::string> args;
        std::vector<std::string> messages;
    };
    // The error lists the entries the panel does offer, with the selected ones marked; in the
    // second case the earlier valid pick of 22050 Hz is not stored either, because a later pick
    // fails.
    const Case cases[] = {
        {"unknown pick",
         AACPLUG_PATH,
         "aacplug",
         std::nullopt,
         {"--pick", "100 kbit/s"},
         {"--pick \"100 kbit/s\": the settings panel has no entry of that text", "\"48 kbit/s\"",
          "\"128 kbit/s\" (selected)", "\"Stereo\" (selected)"}},
        {"pick of another plug-in's list",
         LOSSPLUG_PATH,
         "lossplug",
         RecordBytes({20, 2, 2, 44100, 16}),
         {"--pick", "22050 Hz", "--pick", "Mono"},
         {"--pick \"Mono\": the settings panel has no entry of that text",
          "\"22050 Hz\" (selected)"}},
        {"unknown pick over a record the panel does not take",
         LOSSPLUG_PATH,
         "lossplug",
         RecordBytes({20, 200, 0, 128, 4}),
         {"--pick", "Mono"},
         {"version word is 200", "--pick \"Mono\": the settings panel has no entry"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testcommon::TempFolder dir;
        const auto file = StoredFile(dir, c.name, 0);
        if (c.stored) {
            fs::create_directories(file.parent_path());
            WriteBytes(file, *c.stored);
        }
        const auto result = Configure(dir, c.plugin, c.args);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        for (const auto& message : c.messages)
            EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("nothing stored"), std::string::npos) << result.err;
        if (c.stored)
            EXPECT_EQ(ReadBytes(file), *c.stored);
        else
            EXPECT_FALSE(fs::exists(file));
    }
}

// Every name below a folder, links not followed.
std::vector<std::string> NamesBelow(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A settings path that cannot be read or written, in ways that hold for root too: a clear
// error naming the path, exit 1, nothing stored or encoded, never an abort or a wait.
TEST(Configure, UnusableSettingsPathsAreClearErrors)
{
    // Each case builds its trouble in a fresh folder and gives the exact reason text that follows
    // the path in the error.
    struct Case {
        const char* label;
        // Makes the trouble below the folder given as XDG_CONFIG_HOME's parent; returns
        // the value for XDG_CONFIG_HOME.
        fs::path (*make)(const fs::path& dir);
        const char* reason;
    };
    const Case cases[] = {
        {"a folder in place of the file",
         [](const fs::path& d) {
             // A folder where the record file belongs.
             fs::create_directories(d / "config" / "tolvana" / "lossplug-mode0.rec");
             return d / "config";
         },
         "a folder, not a file"},
        {"a file in place of the settings folder",
         [](const fs::path& d) {
             fs::create_directories(d / "config");
             // A plain file named tolvana where the settings folder would be created.
             WriteBytes(d / "config" / "tolvana", {1, 2, 3});
             return d / "config";
         },
         "Not a directory"},
        {"a file in place of XDG_CONFIG_HOME",
         [](const fs::path& d) {
             // XDG_CONFIG_HOME itself is a plain file.
             WriteBytes(d / "config", {1, 2, 3});
             return d / "config";
         },
         "Not a directory"},
        {"a pipe in place of the file",
         [](const fs::path& d) {
             fs::create_directories(d / "config" / "tolvana");
             // A named pipe where the file belongs; opening a pipe for reading waits for a writer,
             // so this case would hang if the host opened it without first checking its type.
             mkfifo((d / "config" / "tolvana" / "lossplug-mode0.rec").c_str(), 0644);
             return d / "config";
         },
         "not a regular file"},
        {"a link to itself in place of the file",
         [](const fs::path& d) {
             fs::create_directories(d / "config" / "tolvana");
             // A relative link whose target is its own name, so any attempt to follow it ends in a
             // loop error.
             fs::create_symlink("lossplug-mode0.rec",
                                d / "config" / "tolvana" / "lossplug-mode0.rec");
             return d / "config";
         },
         "Too many levels of symbolic links"},
        {"a folder name longer than a name may be",
         [](const fs::path& d) { return d / std::string(300, 'c'); }, "File name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testcommon::TempFolder dir;
        const fs::path configHome = c.make(dir.path());
        const auto file = configHome / "tolvana" / "lossplug-mode0.rec";
        // Taken after the trouble is made, so any file or folder created by configure or encode
        // shows up as a difference.
        const auto before = NamesBelow(dir.path());
        const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", configHome.string()}};

        // A valid pick would store a record, so the failure here can only come from the settings
        // path.
        const auto configure =
            RunHost({"configure", "--plugin", LOSSPLUG_PATH, "--pick", "48000 Hz"}, {.env = env});
        EXPECT_EQ(configure.exitCode, 1) << configure.err;
        EXPECT_NE(configure.err.find("riplhost: cannot read the settings file " + file.string() +
                                     ": " + c.reason + "; nothing stored"),
                  std::string::npos)
            << configure.err;

        WriteWav(dir / "in.wav", {.frames = 1000});
        const auto encode = RunHost({"encode", (dir / "in.wav").string(), "--plugin", LOSSPLUG_PATH,
                                     "-o", (dir / "out").string()},
                                    {.env = env});
        EXPECT_EQ(encode.exitCode, 1) << encode.err;
        // The encode message is checked without "; nothing stored", since encode stores nothing
        // anyway.
        EXPECT_NE(encode.err.find("riplhost: cannot read the settings file " + file.string() +
                                  ": " + c.reason),
                  std::string::npos)
            << encode.err;
        // Removing the input leaves the listing equal to the one taken before, which proves no
        // output or settings file was created.
        fs::remove(dir / "in.wav");
        EXPECT_EQ(NamesBelow(dir.path()), before);
    }
}

// Storing fails with the settings file named, never with a temporary name alone.
TEST(SettingsStore, AFailedStoreNamesTheSettingsFile)
{
    // A plain file named tolvana makes the folder of the record impossible to create.
    testcommon::TempFolder dir;
    WriteBytes(dir / "tolvana", {1});
    const auto path = (dir / "tolvana" / "aacplug-mode0.rec").string();
    std::string error;
    EXPECT_FALSE(riplhost::StoreSettingsRecord(path, {20, 200, 0, 128, 4}, error));
    // rfind at position 0 checks that the error starts with this text, so the settings path must
    // come first and not only a temporary name.
    EXPECT_EQ(error.rfind("cannot store the settings file " + path + ": ", 0), 0u) << error;
    // A folder at the record's path, so the final rename over it fails.
    fs::create_directories(dir / "folder" / "aacplug-mode0.rec");
    const auto overFolder = (dir / "folder" / "aacplug-mode0.rec").string();
    EXPECT_FALSE(riplhost::StoreSettingsRecord(overFolder, {20, 200, 0, 128, 4}, error));
    EXPECT_EQ(error.rfind("cannot store the settings file " + overFolder + ": cannot replace", 0),
              0u)
        << error;
    // Only the two blockers made by the test remain: no temporary file is left after either failed
    // store.
    EXPECT_EQ(dir.Listing(),
              (std::vector<std::string>{"folder", "folder/aacplug-mode0.rec", "tolvana"}));
}

// Runs both fixtures with the default 96 dots per inch (flag left out) and with 144, and checks
// the single panel opening logged for each.
TEST(Configure, ThePanelGetsAParentWindowAFontAndTheDotsPerInch)
{
    for (const char* library : {FIXTURE_AAC_PATH, FIXTURE_LOSSLESS_PATH}) {
        SCOPED_TRACE(library);
        for (const char* dpi : {"96", "144"}) {
            testcommon::TempFolder dir;
            std::vector<std::string> args = {"--dpi", dpi};
            if (std::string(dpi) == "96")
                args.clear();  // the default
            ASSERT_EQ(Configure(dir, library, args).exitCode, 0);
            const auto opened = LinesStartingWith(ReadLines(dir / "calls.log"), "OpenConfig");
            // With nothing stored there is exactly one OpenConfig call per configure run.
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(Field(opened[0], "dpi"), dpi);
            EXPECT_EQ(Field(opened[0], "font"), "yes");
            EXPECT_EQ(Field(opened[0], "parent"), "yes");
            EXPECT_EQ(Field(opened[0], "stored"), "none");
        }
    }
}

// Every usage error must exit 2 and happen before the config folder is created; lossplug refuses
// mode 1 and aacplug refuses mode 10, while aacplug accepts modes 0 to 3 in the tests above.
TEST(Configure, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"configure"}, "--plugin is required"},
        {{"configure", "--plugin", "noplug"}, "plug-in not found"},
        {{"configure", "--plugin", AACPLUG_PATH, "--mode", "10"}, "not an output choice"},
        {{"configure", "--plugin", LOSSPLUG_PATH, "--mode", "1"}, "not an output choice"},
        {{"configure", "--plugin", AACPLUG_PATH, "--dpi", "0"}, "--dpi needs"},
        {{"configure", "--plugin", AACPLUG_PATH, "--pick"}, "--pick needs a value"},
        {{"configure", "--plugin", AACPLUG_PATH, "--bitrate", "64"},
         "unknown option for configure: --bitrate"},
    };
    for (const Case& c : cases) {
        testcommon::TempFolder dir;
        const auto result =
            RunHost(c.args, {.env = {{"XDG_CONFIG_HOME", (dir / "config").string()}}});
        EXPECT_EQ(result.exitCode, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(dir / "config"));
    }
    // The help text must show the configure command.
    const auto help = RunHost({"--help"});
    EXPECT_NE(help.out.find("riplhost configure --plugin"), std::string::npos);
}

TEST(Configure, WithoutXdgConfigHomeTheRecordGoesToTheHomeConfigFolder)
{
    testcommon::TempFolder dir;
    // An empty and a relative XDG_CONFIG_HOME are both passed over for HOME/.config; both runs
    // write the same file in the same folder, so the second simply stores the same record again.
    for (const char* configHome : {"", "relative/folder"}) {
        SCOPED_TRACE(configHome);
        const auto result =
            RunHost({"configure", "--plugin", LOSSPLUG_PATH, "--pick", "48000 Hz"},
                    {.env = {{"XDG_CONFIG_HOME", configHome}, {"HOME", dir.path().string()}}});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(ReadBytes(dir / ".config" / "tolvana" / "lossplug-mode0.rec"),
                  RecordBytes({20, 2, 2, 48000, 16}));
    }
}

TEST(ConfigureThenEncode, TheStoredRecordReachesTheEncodeAndOptionsArePickedForOneRun)
{
    testcommon::TempFolder dir;
    const std::map<std::string, std::string> env = {
        {"XDG_CONFIG_HOME", (dir / "config").string()},
        {"RIPL_FIXTURE_LOG", (dir / "calls.log").string()}};
    // Stores 96 kbit/s and Mono for mode 2 of the fixture, the record every case below starts
    // from.
    ASSERT_EQ(RunHost({"configure", "--plugin", FIXTURE_AAC_PATH, "--mode", "2", "--pick",
                       "96 kbit/s", "--pick", "Mono"},
                      {.env = env})
                  .exitCode,
              0);
    const auto stored = ReadBytes(StoredFile(dir, "ripl_fixture_aac", 2));
    EXPECT_EQ(stored, RecordBytes({20, 200, 0, 96, 2}));
    WriteWav(dir / "in.wav", {.frames = 2000});

    struct Case {
        std::vector<std::string> options;
        const char* record;
        bool panelOpened;
    };
    // Without options the stored record goes to the encode as it is and no panel is opened on it;
    // each option is picked on a panel opened on the stored record, so 128 keeps the stored last
    // word 2, "auto" sets it to 1, and 256 ends with 4.
    const Case cases[] = {
        {{}, "20,200,0,96,2", false},
        // Picked on the panel over the stored record: the kept mode stays.
        {{"--bitrate", "128"}, "20,200,0,128,2", true},
        {{"--channel-mode", "auto"}, "20,200,0,96,1", true},
        {{"--bitrate", "256"}, "20,200,0,256,4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // Clearing the log leaves only this run's calls to inspect.
        fs::remove(dir / "calls.log");
        std::vector<std::string> args = {
            "encode", (dir / "in.wav").string(), "--plugin", FIXTURE_AAC_PATH, "--mode", "2",
            "-o",     (dir / "out").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto result = RunHost(args, {.env = env});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto log = ReadLines(dir / "calls.log");
        // The record field of the first InitCompress3 call is the record the encode actually
        // received.
        EXPECT_EQ(Field(LinesStartingWith(log, "InitCompress3").at(0), "record"), c.record);
        // A panel without a record tells the host the plug-in's version word; only a run
        // with picks opens one on the stored record.
        std::vector<std::string> opened;
        // Openings with "none" are skipped, since they only read the version word; any other
        // opening must be the one on the stored record.
        for (const auto& line : LinesStartingWith(log, "OpenConfig"))
            if (Field(line, "stored") != "none")
                opened.push_back(Field(line, "stored"));
        EXPECT_EQ(opened, c.panelOpened ? std::vector<std::string>{"20,200,0,96,2"}
                                        : std::vector<std::string>{});
        // For this run only: the stored record stays.
        EXPECT_EQ(ReadBytes(StoredFile(dir, "ripl_fixture_aac", 2)), stored);
    }
}

// The stream facts named in entries (comma-separated), one "name=value" line each.
std::string Probe(const fs::path& file, const std::string& entries)
{
    const testcommon::ProbeReport report = testcommon::Probe(file);
    std::string out;
    std::istringstream names(entries);
    std::string name;
    while (std::getline(names, name, ','))
        out += name + "=" + report[name] + "\n";
    return out;
}

// The input is 44100 Hz; the 22050 Hz stored by configure must be the rate of the written file,
// and --rate auto for one run must give the input's own 44100 Hz instead.
TEST(ConfigureThenEncode, TheLosslessRateStoredByConfigureIsTheFilesRate)
{
    testcommon::TempFolder dir;
    const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", (dir / "config").string()}};
    WriteWav(dir / "in.wav", {.rate = 44100, .frames = 44100});
    const auto configure =
        RunHost({"configure", "--plugin", LOSSPLUG_PATH, "--pick", "22050 Hz"}, {.env = env});
    ASSERT_EQ(configure.exitCode, 0) << configure.err;
    const auto encode = RunHost({"encode", (dir / "in.wav").string(), "--plugin", LOSSPLUG_PATH,
                                 "-o", (dir / "stored").string()},
                                {.env = env});
    ASSERT_EQ(encode.exitCode, 0) << encode.err;
    // The file must hold ALAC at the stored 22050 Hz and keep both channels.
    EXPECT_EQ(Probe(dir / "stored.m4a", "codec_name,sample_rate,channels"),
              "codec_name=alac\nsample_rate=22050\nchannels=2\n");
    // --rate auto for one run: the proposal's own rate.
    const auto automatic = RunHost({"encode", (dir / "in.wav").string(), "--plugin", LOSSPLUG_PATH,
                                    "--rate", "auto", "-o", (dir / "auto").string()},
                                   {.env = env});
    ASSERT_EQ(automatic.exitCode, 0) << automatic.err;
    EXPECT_EQ(Probe(dir / "auto.m4a", "sample_rate"), "sample_rate=44100\n");
}

}  // namespace
