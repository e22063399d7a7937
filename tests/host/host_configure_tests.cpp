// riplhost configure: the plug-in's own panel edits the record, the host stores it per
// plug-in and choice, and encode uses it; bad stored files and unknown picks store
// nothing.
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "common/ffmpeg_judge.h"
#include "host_test_support.h"

namespace {

using namespace hosttest;

bool HasLine(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

RunResult Configure(const testcommon::TempFolder& dir, const char* plugin,
                    std::vector<std::string> extra)
{
    std::vector<std::string> args = {"configure", "--plugin", plugin};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunHost(args, {.env = {{"XDG_CONFIG_HOME", (dir / "config").string()},
                                  {"RIPL_FIXTURE_LOG", (dir / "calls.log").string()}}});
}

fs::path StoredFile(const testcommon::TempFolder& dir, const std::string& plugin, int mode)
{
    return dir / "config" / "tolvana" / (plugin + "-mode" + std::to_string(mode) + ".rec");
}

std::vector<uint8_t> RecordBytes(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
    return bytes;
}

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
        std::vector<std::string> args = {"--mode", std::to_string(c.mode)};
        for (const auto& pick : c.picks)
            args.insert(args.end(), {"--pick", pick});
        const auto result = Configure(dir, c.plugin, args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        for (const auto& line : c.lines)
            EXPECT_TRUE(HasLine(result.out, line)) << line << "\n" << result.out;
        std::vector<uint8_t> expected;
        for (uint32_t w : c.record)
            for (int i = 0; i < 4; ++i)
                expected.push_back(uint8_t(w >> (8 * i)));
        const auto file = StoredFile(dir, c.name, c.mode);
        EXPECT_EQ(ReadBytes(file), expected);
        std::string words;
        for (uint32_t w : c.record)
            words += (words.empty() ? "" : ",") + std::to_string(w);
        EXPECT_TRUE(HasLine(result.out, "stored record: " + words + " in " + file.string()))
            << result.out;
        // Written under another name and renamed: nothing else is left in the folder.
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path()))
            ++files;
        EXPECT_EQ(files, 1u);
    }
}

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
    EXPECT_TRUE(HasLine(again.out, "aacplug mode 1 (.aac (HE AAC)), stored record: 20,200,1,40,8"))
        << again.out;
    EXPECT_TRUE(
        HasLine(again.out,
                "list 1001: Auto | Mono | Parametric Stereo | Stereo; selected: Parametric Stereo"))
        << again.out;
    EXPECT_EQ(ReadBytes(StoredFile(dir, "aacplug", 1)), RecordBytes({20, 200, 1, 40, 2}));
    EXPECT_EQ(ReadBytes(StoredFile(dir, "aacplug", 0)), RecordBytes({20, 200, 0, 256, 4}));
}

TEST(Configure, BadStoredFilesAndUnknownPicksStoreNothing)
{
    struct Case {
        const char* label;
        const char* plugin;
        const char* name;
        std::optional<std::vector<uint8_t>> stored;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"record of the other plug-in",
         AACPLUG_PATH,
         "aacplug",
         RecordBytes({20, 2, 2, 22050, 16}),
         {},
         1,
         {"another plug-in", "version word is 2", "writes version 200"}},
        {"aacplug's record given to lossplug",
         LOSSPLUG_PATH,
         "lossplug",
         RecordBytes({20, 200, 0, 128, 4}),
         {},
         1,
         {"another plug-in", "version word is 200", "writes version 2"}},
        {"short file",
         AACPLUG_PATH,
         "aacplug",
         std::vector<uint8_t>(13, 7),
         {},
         1,
         {"is damaged", "holds 13 bytes", "record 20"}},
        {"wrong size word",
         LOSSPLUG_PATH,
         "lossplug",
         RecordBytes({7, 2, 2, 0, 16}),
         {},
         1,
         {"is damaged", "size word is 7, not 20"}},
        {"unknown pick",
         AACPLUG_PATH,
         "aacplug",
         std::nullopt,
         {"--pick", "100 kbit/s"},
         2,
         {"--pick \"100 kbit/s\"", "no entry \"100 kbit/s\"", "\"48 kbit/s\"",
          "\"128 kbit/s\" (selected)", "\"Stereo\" (selected)"}},
        {"pick of another plug-in's list",
         LOSSPLUG_PATH,
         "lossplug",
         RecordBytes({20, 2, 2, 44100, 16}),
         {"--pick", "22050 Hz", "--pick", "Mono"},
         2,
         {"no entry \"Mono\"", "\"22050 Hz\" (selected)"}},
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
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        for (const auto& message : c.messages)
            EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("nothing stored"), std::string::npos) << result.err;
        if (c.stored)
            EXPECT_EQ(ReadBytes(file), *c.stored);
        else
            EXPECT_FALSE(fs::exists(file));

        // encode refuses a bad stored file too, before anything is written.
        if (c.exitCode == 1) {
            WriteWav(dir / "in.wav", {.frames = 1000});
            const auto encode = RunHost({"encode", (dir / "in.wav").string(), "--plugin", c.plugin,
                                         "-o", (dir / "out").string()},
                                        {.env = {{"XDG_CONFIG_HOME", (dir / "config").string()}}});
            EXPECT_EQ(encode.exitCode, 1);
            EXPECT_NE(encode.err.find(c.messages.at(0)), std::string::npos) << encode.err;
            EXPECT_FALSE(fs::exists(dir / "out.m4a"));
            EXPECT_FALSE(fs::exists(dir / "out.aac"));
        }
    }
}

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
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(Field(opened[0], "dpi"), dpi);
            EXPECT_EQ(Field(opened[0], "font"), "yes");
            EXPECT_EQ(Field(opened[0], "parent"), "yes");
            EXPECT_EQ(Field(opened[0], "stored"), "none");
        }
    }
}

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
    const auto help = RunHost({"--help"});
    EXPECT_NE(help.out.find("riplhost configure --plugin"), std::string::npos);
}

TEST(Configure, WithoutXdgConfigHomeTheRecordGoesToTheHomeConfigFolder)
{
    testcommon::TempFolder dir;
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
    const Case cases[] = {
        {{}, "20,200,0,96,2", false},
        // Picked on the panel over the stored record: the kept mode stays.
        {{"--bitrate", "128"}, "20,200,0,128,2", true},
        {{"--channel-mode", "auto"}, "20,200,0,96,1", true},
        {{"--bitrate", "256"}, "20,200,0,256,4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        fs::remove(dir / "calls.log");
        std::vector<std::string> args = {
            "encode", (dir / "in.wav").string(), "--plugin", FIXTURE_AAC_PATH, "--mode", "2",
            "-o",     (dir / "out").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto result = RunHost(args, {.env = env});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto log = ReadLines(dir / "calls.log");
        EXPECT_EQ(Field(LinesStartingWith(log, "InitCompress3").at(0), "record"), c.record);
        // A panel without a record tells the host the plug-in's version word; only a run
        // with picks opens one on the stored record.
        std::vector<std::string> opened;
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
