// Bad inputs and bad options are refused with a clear message before the plug-in is
// asked to open anything.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "host_test_support.h"
#include "mp4_optimize.h"

namespace {

using namespace hosttest;

// A valid 1000-frame WAV is built in its own scratch folder, then only the first keep bytes are
// written to path. The cut lands in the header or in the data depending on keep.
void WriteTruncated(const fs::path& path, size_t keep)
{
    testcommon::TempFolder scratch;
    WriteWav(scratch / "full.wav", {.frames = 1000});
    auto bytes = ReadBytes(scratch / "full.wav");
    bytes.resize(keep);
    WriteBytes(path, bytes);
}

// make creates the bad input at the given path, or nothing for "missing". message is a substring
// the host's error output must contain.
struct BadInput {
    const char* label;
    void (*make)(const fs::path&);
    const char* message;
};

const BadInput BadInputs[] = {
    {"missing", [](const fs::path&) {}, "No such file"},
    {"text_file",
     [](const fs::path& p) {
         // Readable text with no RIFF header, so the host must reject it on the signature alone.
         WriteBytes(p, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n'});
     },
     "not a WAV file"},
    {"empty", [](const fs::path& p) { WriteBytes(p, {}); }, "not a WAV file"},
    {"truncated_header", [](const fs::path& p) { WriteTruncated(p, 30); }, "truncated"},
    {"truncated_data", [](const fs::path& p) { WriteTruncated(p, 44 + 1000); }, "truncated"},
    {"alaw",
     [](const fs::path& p) {
         // Format tag 6 is A-law and 7 is mu-law in the WAVE standard. The host names both in its
         // refusal rather than decoding them.
         WriteWav(p, {.formatTag = 6, .bits = 8, .channels = 1, .rate = 8000, .frames = 800});
     },
     "A-law"},
    {"mulaw_extensible",
     [](const fs::path& p) {
         WriteWav(p, {.formatTag = 7,
                      .bits = 8,
                      .channels = 1,
                      .rate = 8000,
                      .frames = 800,
                      .extensible = true});
     },
     "mu-law"},
    {"float16", [](const fs::path& p) { WriteWav(p, {.formatTag = 3, .bits = 16, .frames = 100}); },
     "16-bit float"},
    {"int12_container", [](const fs::path& p) { WriteWav(p, {.bits = 12, .frames = 0}); },
     "12-bit integer"},
    {"no_channels", [](const fs::path& p) { WriteWav(p, {.channels = 0, .frames = 0}); },
     "no channels"},
    // Counts without a usual speaker layout: refused before anything is opened, with the
    // counts the host takes.
    {"nine_channels", [](const fs::path& p) { WriteWav(p, {.channels = 9, .frames = 100}); },
     "9 channels whose speakers are not known or cannot all be mixed, which the host cannot "
     "mix down: it takes 1 to 8 or 16 channels, or a WAVE_FORMAT_EXTENSIBLE channel mask"},
    // 22.2, which the resampler would take for a smaller layout, dropping channels.
    {"twenty_four_channels",
     [](const fs::path& p) { WriteWav(p, {.channels = 24, .frames = 100}); },
     "24 channels whose speakers are not known or cannot all be mixed"},
    {"fifteen_channels", [](const fs::path& p) { WriteWav(p, {.channels = 15, .frames = 100}); },
     "15 channels whose speakers are not known"},
    {"seventeen_channels", [](const fs::path& p) { WriteWav(p, {.channels = 17, .frames = 100}); },
     "17 channels whose speakers are not known"},
    {"twenty_three_channels",
     [](const fs::path& p) { WriteWav(p, {.channels = 23, .frames = 100}); },
     "23 channels whose speakers are not known"},
    {"sixty_four_channels",
     [](const fs::path& p) { WriteWav(p, {.bits = 8, .channels = 64, .frames = 100}); },
     "64 channels whose speakers are not known"},
    // A mask that names every channel, but speakers the mix-down has no place for.
    {"nine_channels_of_top_speakers",
     [](const fs::path& p) {
         // The mask has nine bits set, 9 through 17, one per channel. The count therefore matches,
         // and the refusal comes from the speakers the mask names.
         WriteWav(p, {.channels = 9, .frames = 100, .extensible = true, .channelMask = 0x3FE00});
     },
     "9 channels whose speakers are not known"},
};

// Prints the label so GoogleTest's failure messages name the case.
void PrintTo(const BadInput& c, std::ostream* os)
{
    *os << c.label;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> { };

TEST_P(BadInputTest, IsRefusedBeforeThePluginOpens)
{
    const auto& c = GetParam();
    testcommon::TempFolder dir;
    const auto input = dir / "in.wav";
    c.make(input);
    // A good input beside the bad one: nothing is encoded when any input is bad.
    WriteWav(dir / "good.wav", {.frames = 1000});
    // Two inputs require -o to be an existing folder, so one is created. It must still be empty
    // afterwards.
    fs::create_directory(dir / "out");
    const auto log = dir / "calls.log";
    // The good input comes first, so a host that encoded inputs as it reached them would open the
    // plug-in before finding the bad one.
    const auto result = RunHost({"encode", (dir / "good.wav").string(), input.string(), "--plugin",
                                 FIXTURE_AAC_PATH, "-o", (dir / "out").string()},
                                {.env = {{"RIPL_FIXTURE_LOG", log.string()}}});
    // A bad input exits with 1, while usage errors exit with 2. The message must name the bad file
    // and the reason.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(input.string()), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // No open call must appear in the log. Validation of every input happens before any plug-in
    // opens.
    EXPECT_TRUE(LinesStartingWith(ReadLines(log), "InitCompress3").empty());
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadInputTest, ::testing::ValuesIn(BadInputs),
                         [](const auto& info) { return std::string(info.param.label); });

// args use the placeholders OUT, IN, NOFILE, "OUT/" and "OUT\xff", which the test replaces with
// paths in its temporary folder.
struct BadOptions {
    const char* label;
    std::vector<std::string> args;  // after "encode IN"
    const char* message;
    int exitCode = 2;
};

// not_a_plugin passes the WAV itself as the plug-in, so the load fails after parsing and exits
// with 1 instead of 2.
const BadOptions BadOptionCases[] = {
    {"no_plugin", {"-o", "OUT"}, "--plugin is required"},
    {"no_output", {"--plugin", FIXTURE_AAC_PATH}, "-o is required"},
    {"unknown_plugin", {"--plugin", "noplug", "-o", "OUT"}, "plug-in not found"},
    {"not_a_plugin", {"--plugin", "IN", "-o", "OUT"}, "cannot load plug-in", 1},
    {"mode_out_of_range",
     {"--plugin", FIXTURE_AAC_PATH, "--mode", "10", "-o", "OUT"},
     "not an output choice"},
    {"lossless_mode",
     {"--plugin", FIXTURE_LOSSLESS_PATH, "--mode", "1", "-o", "OUT"},
     "not an output choice"},
    {"mode_not_number",
     {"--plugin", FIXTURE_AAC_PATH, "--mode", "x", "-o", "OUT"},
     "--mode needs a number"},
    {"bitrate_not_offered",
     {"--plugin", FIXTURE_AAC_PATH, "--bitrate", "100", "-o", "OUT"},
     "--bitrate 100 is not offered"},
    {"he_bitrate_in_lc_mode",
     {"--plugin", FIXTURE_AAC_PATH, "--mode", "0", "--bitrate", "20", "-o", "OUT"},
     "--bitrate 20 is not offered"},
    {"channel_mode_not_at_rate",
     {"--plugin", FIXTURE_AAC_PATH, "--bitrate", "320", "--channel-mode", "mono", "-o", "OUT"},
     "not offered at 320"},
    {"channel_mode_unknown",
     {"--plugin", FIXTURE_AAC_PATH, "--channel-mode", "quad", "-o", "OUT"},
     "--channel-mode needs"},
    {"rate_for_aac",
     {"--plugin", FIXTURE_AAC_PATH, "--rate", "44100", "-o", "OUT"},
     "--rate applies to lossplug only"},
    {"bitrate_for_lossless",
     {"--plugin", FIXTURE_LOSSLESS_PATH, "--bitrate", "128", "-o", "OUT"},
     "apply to aacplug only"},
    {"rate_not_offered",
     {"--plugin", FIXTURE_LOSSLESS_PATH, "--rate", "12345", "-o", "OUT"},
     "--rate 12345 is not offered"},
    {"tag_without_equals",
     {"--plugin", FIXTURE_AAC_PATH, "--tag", "title", "-o", "OUT"},
     "KEY=VALUE"},
    {"tag_unknown_key",
     {"--plugin", FIXTURE_AAC_PATH, "--tag", "mood=happy", "-o", "OUT"},
     "unknown tag key 'mood'"},
    {"tag_bad_track",
     {"--plugin", FIXTURE_AAC_PATH, "--tag", "track=3of4", "-o", "OUT"},
     "N or N/M"},
    {"tag_rating_too_high",
     {"--plugin", FIXTURE_AAC_PATH, "--tag", "rating=6", "-o", "OUT"},
     "0 to 5"},
    {"cover_missing",
     {"--plugin", FIXTURE_AAC_PATH, "--cover", "NOFILE", "-o", "OUT"},
     "cannot read cover"},
    {"gain_without_peak",
     {"--plugin", FIXTURE_AAC_PATH, "--gain", "-3", "-o", "OUT"},
     "--gain and --peak go together"},
    {"gain_not_number",
     {"--plugin", FIXTURE_AAC_PATH, "--gain", "loud", "--peak", "1", "-o", "OUT"},
     "--gain needs"},
    {"gain_and_replaygain",
     {"--plugin", FIXTURE_AAC_PATH, "--gain", "1", "--peak", "1", "--replaygain", "-o", "OUT"},
     "--replaygain"},
    {"jobs_zero", {"--plugin", FIXTURE_AAC_PATH, "--jobs", "0", "-o", "OUT"}, "--jobs needs"},
    {"unknown_option",
     {"--plugin", FIXTURE_AAC_PATH, "--fast", "-o", "OUT"},
     "unknown option --fast"},
    {"missing_value", {"--plugin", FIXTURE_AAC_PATH, "-o"}, "-o needs a value"},
    {"output_folder_missing",
     {"--plugin", FIXTURE_AAC_PATH, "-o", "OUT/"},
     "is not an existing folder"},
    {"output_not_utf8", {"--plugin", FIXTURE_AAC_PATH, "-o", "OUT\xff"}, "is not valid UTF-8"},
    {"two_inputs_one_base",
     {"IN", "--plugin", FIXTURE_AAC_PATH, "-o", "OUT"},
     "-o must be an existing folder"},
    // Texts of the tag object are UTF-8; other bytes are refused, not stored as they are.
    {"tag_latin1",
     {"--plugin", FIXTURE_AAC_PATH, "--tag", "title=caf\xe9", "-o", "OUT"},
     "--tag title: the value is not valid UTF-8 (byte 0xE9 at offset 3)"},
    {"tag_cut_sequence",
     {"--plugin", FIXTURE_AAC_PATH, "--tag", "artist=ab\xc3", "-o", "OUT"},
     "--tag artist: the value is not valid UTF-8 (byte 0xC3 at offset 2)"},
    {"tag_overlong_slash",
     {"--plugin", FIXTURE_AAC_PATH, "--tag", "UTF8_Comment=\xc0\xaf", "-o", "OUT"},
     "--tag UTF8_Comment: the value is not valid UTF-8 (byte 0xC0 at offset 0)"},
    {"tag_surrogate",
     {"--plugin", FIXTURE_AAC_PATH, "--tag", "lyrics=x\xed\xa0\x80", "-o", "OUT"},
     "--tag lyrics: the value is not valid UTF-8 (byte 0xED at offset 1)"},
};

void PrintTo(const BadOptions& c, std::ostream* os)
{
    *os << c.label;
}

class BadOptionsTest : public ::testing::TestWithParam<BadOptions> { };

TEST_P(BadOptionsTest, IsAUsageError)
{
    const auto& c = GetParam();
    testcommon::TempFolder dir;
    WriteWav(dir / "in.wav", {.frames = 1000});
    const auto log = dir / "calls.log";
    std::vector<std::string> args = {"encode", (dir / "in.wav").string()};
    // The table is static and cannot know the temporary folder, so each placeholder is swapped
    // here. "OUT/" becomes a folder path that does not exist.
    for (auto arg : c.args) {
        if (arg == "OUT")
            arg = (dir / "out").string();
        if (arg == "OUT\xff")
            arg = (dir / "out").string() + "\xff";
        if (arg == "OUT/")
            arg = (dir / "out").string() + "/";
        if (arg == "IN")
            arg = (dir / "in.wav").string();
        if (arg == "NOFILE")
            arg = (dir / "nofile.jpg").string();
        args.push_back(arg);
    }
    const auto result = RunHost(args, {.env = {{"RIPL_FIXTURE_LOG", log.string()}}});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_TRUE(LinesStartingWith(ReadLines(log), "InitCompress3").empty());
    // Afterwards only the input and the log may remain, which shows that nothing else, not even a
    // working file, was created.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename() == "in.wav" || entry.path().filename() == "calls.log")
            << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Options, BadOptionsTest, ::testing::ValuesIn(BadOptionCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The plug-ins keep "<base><extension>.tmp" within 260 UTF-16 units: a longer name is
// refused before anything is opened. Characters past U+FFFF take two units each.
TEST(OutputNames, LongerThanTheWindowsPathLimitAreRefusedBeforeAnythingIsWritten)
{
    testcommon::TempFolder dir;
    WriteWav(dir / "in.wav", {.frames = 1000});
    // This character takes 4 bytes in UTF-8 but 2 UTF-16 units, so byte counts and unit counts
    // differ on purpose.
    const std::string note = "\xF0\x9F\x8E\xB5";  // U+1F3B5: 4 bytes, 2 units, 1 character
    // A folder that leaves 60 units for the name and ".pcm.tmp".
    const fs::path folder = dir / "long";
    // used counts the folder path plus one separator. The path is taken as ASCII so that bytes
    // equal UTF-16 units.
    const size_t used = folder.string().size() + 1;
    ASSERT_LT(used + 60, 260u);
    // The directory name is sized so the deep path is 199 units. Adding a separator leaves 60
    // units for name and ".pcm.tmp", so nameUnits is 52.
    const fs::path deep = folder / std::string(260 - 60 - used - 1, 'f');
    fs::create_directories(deep);
    const size_t nameUnits = 260 - (deep.string().size() + 1) - std::string(".pcm.tmp").size();
    ASSERT_GE(nameUnits, 40u);
    // 20 notes (40 units) and ASCII for the rest: exactly 260 units with ".pcm.tmp".
    std::string name;
    for (int i = 0; i < 20; ++i)
        name += note;
    // 20 notes make 40 units, plus nameUnits - 40 ASCII letters, so name + ".pcm.tmp" ends exactly
    // at 260 units.
    name += std::string(nameUnits - 40, 'n');

    struct Case {
        std::string name;
        size_t units;
    } cases[] = {{name, 260}, {name + "x", 261}, {note + name, 262}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = dir / "calls.log";
        // The log is removed so each case's check for an open call sees only that run.
        fs::remove(log);
        const auto result = RunHost({"encode", (dir / "in.wav").string(), "--plugin",
                                     FIXTURE_LOSSLESS_PATH, "-o", (deep / c.name).string()},
                                    {.env = {{"RIPL_FIXTURE_LOG", log.string()}}});
        if (c.units <= 260) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_TRUE(fs::exists(deep / (c.name + ".pcm")));
            // The accepted output is removed so the is_empty check of the later refused cases
            // holds.
            fs::remove(deep / (c.name + ".pcm"));
            continue;
        }
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("is too long"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.name + ".pcm"), std::string::npos) << result.err;
        // The message repeats the computed unit count, so a length counted in bytes or in
        // characters would fail here.
        EXPECT_NE(result.err.find("takes " + std::to_string(c.units) + " UTF-16 units"),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(LinesStartingWith(ReadLines(log), "InitCompress3").empty());
        EXPECT_TRUE(fs::is_empty(deep));
    }
}

// With no arguments or an unknown command the exit code is 2. --help exits with 0 and prints usage
// to standard output.
TEST(Commands, UnknownCommandAndNoArgumentsAreUsageErrors)
{
    EXPECT_EQ(RunHost({}).exitCode, 2);
    const auto result = RunHost({"transcode"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("unknown command 'transcode'"), std::string::npos);
    const auto help = RunHost({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("riplhost encode INPUT.wav..."), std::string::npos);
}

// The cover is read whole before any encode: only a regular file, and only up to a size
// that the copies every encode holds can afford. A folder, a pipe or a device is refused
// at once instead of aborting, waiting or reading without end.
TEST(Cover, OnlyARegularFileOfBoundedSizeIsRead)
{
    struct Case {
        const char* label;
        void (*make)(const fs::path&);
        // An empty message marks the one case that must be accepted.
        const char* message;  // empty: taken
    };
    const Case cases[] = {
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, ": a folder, not a file"},
        {"pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
         ": not a regular file"},
        {"empty", [](const fs::path& p) { WriteBytes(p, {}); }, " is empty"},
        {"one byte too large",
         [](const fs::path& p) {
             WriteBytes(p, {0xFF, 0xD8});
             // resize_file extends the file with zero bytes to 16777217, one past the 16 MiB
             // limit.
             fs::resize_file(p, 16 * 1024 * 1024 + 1);
         },
         " is too large: 16777217 bytes, at most 16777216"},
        {"largest",
         [](const fs::path& p) {
             WriteBytes(p, {0xFF, 0xD8});
             fs::resize_file(p, 16 * 1024 * 1024);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testcommon::TempFolder dir;
        WriteWav(dir / "in.wav", {.frames = 1000});
        c.make(dir / "cover");
        const auto log = dir / "calls.log";
        const auto result =
            RunHost({"encode", (dir / "in.wav").string(), "--plugin", FIXTURE_AAC_PATH, "--cover",
                     (dir / "cover").string(), "-o", (dir / "out").string()},
                    {.env = {{"RIPL_FIXTURE_LOG", log.string()}}});
        const auto lines = ReadLines(log);
        if (std::string(c.message).empty()) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            // The fixture logs the cover's size rather than its bytes. Exactly one such line, at
            // 16777216, shows the largest allowed cover was passed whole.
            EXPECT_EQ(LinesStartingWith(lines, "tag Cover_Art="),
                      std::vector<std::string>{"tag Cover_Art=16777216 bytes"});
            continue;
        }
        EXPECT_EQ(result.exitCode, 2) << result.err;
        // The message is "cover <path>" followed by the case's suffix.
        EXPECT_NE(result.err.find("cover " + (dir / "cover").string() + c.message),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(LinesStartingWith(lines, "InitCompress3").empty());
        EXPECT_FALSE(fs::exists(dir / "out.pcm"));
    }
}

// What the user typed is repeated in a message once, and cut: a pick of 100 000
// characters does not come back as 200 KB of errors.
TEST(Messages, LongArgumentsAreRepeatedOnceAndCut)
{
    testcommon::TempFolder dir;
    WriteWav(dir / "in.wav", {.frames = 1000});
    const std::string huge(100000, 'Z');
    const std::string in = (dir / "in.wav").string(), out = (dir / "out").string();
    const std::vector<std::string> cases[] = {
        {"configure", "--plugin", FIXTURE_AAC_PATH, "--pick", huge},
        {"configure", "--plugin", FIXTURE_AAC_PATH, "--mode", huge},
        {"encode", in, "--plugin", FIXTURE_AAC_PATH, "-o", out, "--tag", huge},
        {"encode", in, "--plugin", FIXTURE_AAC_PATH, "-o", out, "--tag", huge + "=1"},
        {"encode", in, "--plugin", FIXTURE_AAC_PATH, "-o", out, "--tag", "track=" + huge},
        {"encode", in, "--plugin", FIXTURE_AAC_PATH, "-o", out, "--" + huge},
        {"encode", in, "--plugin", FIXTURE_AAC_PATH, "-o", out, "--rate", huge},
        {"encode", in, "--plugin", huge, "-o", out},
        {"list", "--plugin", huge},
        {huge},
    };
    for (const auto& args : cases) {
        // Only the first 20 characters of the fourth argument go into the trace, so the trace
        // itself is not 100 000 characters long.
        SCOPED_TRACE(args.at(0) + " " + (args.size() > 3 ? args[3] : "").substr(0, 20));
        const auto result = RunHost(args);
        EXPECT_EQ(result.exitCode, 2);
        // 100 000 typed characters must produce under 2000 bytes of error output.
        EXPECT_LT(result.err.size(), 2000u) << result.err.substr(0, 400);
        // One run of the typed text, at most 64 bytes with what precedes it in the
        // argument, and the mark of the cut after it.
        const auto at = result.err.find('Z');
        ASSERT_NE(at, std::string::npos) << result.err.substr(0, 400);
        const auto end = result.err.find_first_not_of('Z', at);
        // Between 60 and 64 Zs are allowed, leaving room for text of the same argument before
        // them, such as "--" or "track=".
        EXPECT_GE(end - at, 60u);
        EXPECT_LE(end - at, 64u);
        EXPECT_EQ(result.err.compare(end, 3, "..."), 0) << result.err;
        // No second run of Zs anywhere, so the argument is echoed only once.
        EXPECT_EQ(result.err.find('Z', end), std::string::npos) << result.err;
    }
}

// An output written over an input would destroy the audio it is made from: an input that
// is the output's file, its working file, one of the temporary files the MPEG-4
// optimisation pass removes beside the output, or a link to one of them is refused before
// anything is opened.
TEST(OutputNames, AnInputIsNeverWrittenOver)
{
    struct Case {
        const char* label;
        std::string input;     // the input's name, beside the output
        // A hard link makes the input and out.pcm one file under two names, so comparing names
        // alone would not catch it.
        const char* linkedAs;  // a hard link to the input under this name, or null
    };
    // The output base "out" gives out.pcm. The first and last optimisation temp names, taken from
    // MP4OptimizeTempName, mark both ends of that range.
    const Case cases[] = {
        {"the output's name", "out.pcm", nullptr},
        {"the working file's name", "out.pcm.tmp", nullptr},
        {"a link to the input under the output's name", "in.wav", "out.pcm"},
        {"the optimisation pass's first name", MP4OptimizeTempName("out.pcm", 0), nullptr},
        {"the optimisation pass's last name",
         MP4OptimizeTempName("out.pcm", MP4OptimizeTempNames - 1), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testcommon::TempFolder dir;
        const fs::path input = dir / c.input;
        WriteWav(input, {.frames = 1000});
        if (c.linkedAs)
            fs::create_hard_link(input, dir / c.linkedAs);
        const auto before = ReadBytes(input);
        const auto log = dir / "calls.log";
        const auto result = RunHost({"encode", input.string(), "--plugin", FIXTURE_LOSSLESS_PATH,
                                     "-o", (dir / "out").string()},
                                    {.env = {{"RIPL_FIXTURE_LOG", log.string()}}});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(input.string() +
                                  " would be written over by the encode, whose output is " +
                                  (dir / "out.pcm").string()),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(LinesStartingWith(ReadLines(log), "InitCompress3").empty());
        // The input's bytes must be unchanged, not merely the run refused.
        EXPECT_EQ(ReadBytes(input), before);
    }
}

// The optimisation pass of the real plug-in removes what it takes for a killed run's
// temporary file: an input of that name, encoded after the output it belongs to, would be
// gone.
TEST(OutputNames, AnInputNamedLikeTheOptimisationPassesTemporaryFileIsKept)
{
    testcommon::TempFolder dir;
    WriteWav(dir / "first.wav", {.frames = 4410});
    // The second input bears the first temp name the optimisation pass uses for first.m4a, the
    // output of the first input.
    const fs::path second = dir / MP4OptimizeTempName("first.m4a", 0);
    WriteWav(second, {.frames = 4410, .frequency = 440});
    const auto before = ReadBytes(second);
    const auto result = RunHost({"encode", (dir / "first.wav").string(), second.string(),
                                 "--plugin", LOSSPLUG_PATH, "-o", dir.path().string()});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find(second.string() +
                              " would be written over by the encode, whose "
                              "output is " +
                              (dir / "first.m4a").string()),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadBytes(second), before);
    // The refusal comes before the first input is encoded too, so first.m4a is never written.
    EXPECT_FALSE(fs::exists(dir / "first.m4a"));
}

// Two inputs whose outputs would meet in one name are refused before anything is opened,
// with one job or several.
TEST(OutputNames, TwoInputsOfOneOutputNameAreRefused)
{
    // The check must hold whether the inputs are handled one after the other or in parallel.
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        testcommon::TempFolder dir;
        fs::create_directories(dir / "x");
        fs::create_directories(dir / "y");
        fs::create_directories(dir / "out");
        WriteWav(dir / "x" / "Song.wav", {.frames = 1000});
        // Both inputs are named Song.wav in different folders, so both map to out/Song.pcm.
        WriteWav(dir / "y" / "Song.wav", {.frames = 2000});
        const auto log = dir / "calls.log";
        const auto result = RunHost(
            {"encode", (dir / "x" / "Song.wav").string(), (dir / "y" / "Song.wav").string(),
             "--plugin", FIXTURE_LOSSLESS_PATH, "--jobs", jobs, "-o", (dir / "out").string()},
            {.env = {{"RIPL_FIXTURE_LOG", log.string()}}});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("two inputs would be written to " +
                                  (dir / "out" / "Song.pcm").string() + ": " +
                                  (dir / "x" / "Song.wav").string() + " and " +
                                  (dir / "y" / "Song.wav").string()),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(LinesStartingWith(ReadLines(log), "InitCompress3").empty());
        EXPECT_TRUE(fs::is_empty(dir / "out"));
    }
}

// No encode of a run replaces a file that the run wrote: where the file system takes two
// names for one file (the fixture links each file it writes under its name in lower case,
// as a file system that ignores letter case shows it), the later encode is refused before
// its open and the others go on.
TEST(OutputNames, ARunNeverReplacesAFileItWrote)
{
    testcommon::TempFolder dir;
    for (const char* folder : {"x", "y", "z", "out"})
        fs::create_directories(dir / folder);
    WriteWav(dir / "x" / "Song.wav", {.frames = 1000});
    WriteWav(dir / "y" / "song.wav", {.frames = 2000});
    WriteWav(dir / "z" / "other.wav", {.frames = 3000});
    const auto log = dir / "calls.log";
    const auto result =
        RunHost({"encode", (dir / "x" / "Song.wav").string(), (dir / "y" / "song.wav").string(),
                 (dir / "z" / "other.wav").string(), "--plugin", FIXTURE_LOSSLESS_PATH, "-o",
                 (dir / "out").string()},
                {.env = {{"RIPL_FIXTURE_LOG", log.string()}, {"RIPL_FIXTURE_CASE_BLIND", "1"}}});
    // Exit 1, not 2: this is found only at encode time, and the other inputs are still encoded.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find((dir / "y" / "song.wav").string() + ": not encoded: its output " +
                              (dir / "out" / "song.pcm").string() + " is the file " +
                              (dir / "out" / "Song.pcm").string() + " that this run wrote from " +
                              (dir / "x" / "Song.wav").string()),
              std::string::npos)
        << result.err;
    // Two opens, for Song.wav and other.wav; song.wav is refused before its open.
    EXPECT_EQ(LinesStartingWith(ReadLines(log), "InitCompress3").size(), 2u);
    // 1000 frames at 4 bytes a frame is 4000 bytes, so the 2000-frame song.wav did not replace
    // Song.pcm.
    EXPECT_EQ(fs::file_size(dir / "out" / "Song.pcm"), 1000u * 4);
    EXPECT_EQ(fs::file_size(dir / "out" / "other.pcm"), 3000u * 4);
}

}  // namespace
