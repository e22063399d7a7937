// What a plug-in sees of one encode: the order of the calls, the pieces, the close
// after a failure or an interruption.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "host_test_support.h"

namespace {

using namespace hosttest;

struct Family {
    const char* name;
    const char* library;
    const char* mode;
    bool passesGain;
};
// The AAC fixture runs with mode 2 and the lossless one with mode 0; the lossless fixture logs
// mode=0 in every call, so its Family must keep "0" for the per-line mode check to hold.
const Family Aac{"aac", FIXTURE_AAC_PATH, "2", true};
const Family Lossless{"lossless", FIXTURE_LOSSLESS_PATH, "0", false};

// Makes GoogleTest show a family by its name in test names and failure messages instead of as raw
// bytes.
void PrintTo(const Family& f, std::ostream* os)
{
    *os << f.name;
}

// The call's name is the first word of a fixture log line, so "Compress mode=2 bytes=4096" gives
// "Compress"; a line with no space comes back whole, since find returns npos and substr then takes
// the rest.
std::string CallName(const std::string& line)
{
    return line.substr(0, line.find(' '));
}

class CallingOrder : public ::testing::TestWithParam<Family> { };

TEST_P(CallingOrder, OneEncodeCallsTheEntryPointsInTheHostOrder)
{
    const Family family = GetParam();
    testcommon::TempFolder dir;
    WriteWav(dir / "in.wav", {.frames = 30000});
    const auto log = dir / "calls.log";
    const auto result = RunHost({"encode", (dir / "in.wav").string(), "--plugin", family.library,
                                 "--mode", family.mode, "-o", (dir / "out").string()},
                                {.env = {{"RIPL_FIXTURE_LOG", log.string()}}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::vector<std::string> calls;
    // The fixture's open logs one "tag ..." line per tag right after its InitCompress3 line, so
    // these are dropped to leave only the entry-point calls.
    for (const auto& line : ReadLines(log))
        if (line.rfind("tag ", 0) != 0)
            calls.push_back(CallName(line));
    // The choice is listed, its settings come from the panel (no record stored yet), then
    // the encode runs.
    const std::vector<std::string> start = {"Initialize",    "GetFormatSize",  "GetFormatSize",
                                            "OpenConfig",    "GetFormat",      "CloseConfig",
                                            "GetFormatSize", "GetInputFormat", "InitCompress3"};
    // The nine opening calls, at least one Compress and the closing DeinitCompress: eleven lines
    // at the least, or the slicing below would run past the end.
    ASSERT_GE(calls.size(), start.size() + 2);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + long(start.size())), start);
    // Everything between the open and the last line must be a piece; the loop stops one short so
    // the final DeinitCompress is checked on its own.
    for (size_t i = start.size(); i + 1 < calls.size(); ++i)
        EXPECT_EQ(calls[i], "Compress") << i;
    EXPECT_EQ(calls.back(), "DeinitCompress");

    const auto lines = ReadLines(log);
    // The same mode in every call of the encode.
    for (const auto& line : lines)
        if (line.rfind("tag ", 0) != 0) {
            EXPECT_EQ(Field(line, "mode"), family.mode) << line;
        }
    // The host passes the output name without an extension and the fixture appends ".pcm", which
    // is why out.pcm is the file looked for below.
    const auto open = LinesStartingWith(lines, "InitCompress3").at(0);
    EXPECT_EQ(Field(open, "path"), (dir / "out").string());
    const auto close = LinesStartingWith(lines, "DeinitCompress").at(0);
    EXPECT_EQ(Field(close, "finished"), "1");
    // No gain known: the flag and the record stay out.
    EXPECT_EQ(Field(close, "flag"), "none");
    // A finished close renames out.pcm.tmp to out.pcm, so a leftover .tmp would mean the rename
    // never happened.
    EXPECT_TRUE(fs::exists(dir / "out.pcm"));
    EXPECT_FALSE(fs::exists(dir / "out.pcm.tmp"));
    EXPECT_NE(result.out.find("out.pcm"), std::string::npos);
}

TEST_P(CallingOrder, PiecesVaryInSizeAndSplitSampleFrames)
{
    const Family family = GetParam();
    testcommon::TempFolder dir;
    WriteWav(dir / "in.wav", {.frames = 100000});
    const auto log = dir / "calls.log";
    const auto result = RunHost({"encode", (dir / "in.wav").string(), "--plugin", family.library,
                                 "--mode", family.mode, "-o", (dir / "out").string()},
                                {.env = {{"RIPL_FIXTURE_LOG", log.string()}}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto pieces = LinesStartingWith(ReadLines(log), "Compress");
    std::set<unsigned long> sizes;
    unsigned long total = 0;
    bool splitsFrame = false;
    for (const auto& line : pieces) {
        const unsigned long bytes = std::stoul(Field(line, "bytes"));
        sizes.insert(bytes);
        total += bytes;
        if (bytes % 4 != 0)
            splitsFrame = true;  // frames are 4 or 8 bytes here
    }
    EXPECT_GE(sizes.size(), 5u);
    EXPECT_TRUE(splitsFrame);
    // The fixture writes each piece as it arrives, so the bytes summed over the Compress lines
    // must equal the file's size: no piece dropped or written twice.
    EXPECT_EQ(total, fs::file_size(dir / "out.pcm"));
}

TEST_P(CallingOrder, FailedOpenIsReleasedWithAnAbandonedClose)
{
    const Family family = GetParam();
    testcommon::TempFolder dir;
    WriteWav(dir / "in.wav", {.frames = 1000});
    const auto log = dir / "calls.log";
    // An open result of 4 makes the fixture return before it creates any file, but only after it
    // has handed the host a handle; the host must still release it with exactly one close,
    // finished=0, and send no pieces.
    const auto result =
        RunHost({"encode", (dir / "in.wav").string(), "--plugin", family.library, "--mode",
                 family.mode, "-o", (dir / "out").string()},
                {.env = {{"RIPL_FIXTURE_LOG", log.string()}, {"RIPL_FIXTURE_OPEN_RESULT", "4"}}});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("EncodeCodecError"), std::string::npos) << result.err;
    const auto lines = ReadLines(log);
    EXPECT_TRUE(LinesStartingWith(lines, "Compress").empty());
    const auto close = LinesStartingWith(lines, "DeinitCompress");
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(Field(close[0], "finished"), "0");
}

INSTANTIATE_TEST_SUITE_P(Families, CallingOrder, ::testing::Values(Aac, Lossless),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResultCodes, EachPluginResultIsReportedByName)
{
    struct Case {
        const char* variable;
        const char* value;
        const char* name;
        const char* closeFinished;
    };
    // Each switch makes one entry point return a code; the host must print the code's name, or
    // "unknown result N" for a code it does not know, exit with 1 and close once. Only the deinit
    // case fails after a finished close, so it alone expects finished=1.
    const Case cases[] = {
        {"RIPL_FIXTURE_OPEN_RESULT", "2", "EncodeFileError", "0"},
        {"RIPL_FIXTURE_OPEN_RESULT", "5", "EncodeOutOfMemory", "0"},
        {"RIPL_FIXTURE_COMPRESS_RESULT", "3", "EncodeWriteError", "0"},
        {"RIPL_FIXTURE_DEINIT_RESULT", "2", "EncodeFileError", "1"},
        {"RIPL_FIXTURE_OPEN_RESULT", "42", "unknown result 42", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        testcommon::TempFolder dir;
        WriteWav(dir / "in.wav", {.frames = 20000});
        const auto log = dir / "calls.log";
        const auto result =
            RunHost({"encode", (dir / "in.wav").string(), "--plugin", FIXTURE_AAC_PATH, "-o",
                     (dir / "out").string()},
                    {.env = {{"RIPL_FIXTURE_LOG", log.string()}, {c.variable, c.value}}});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(c.name), std::string::npos) << result.err;
        const auto close = LinesStartingWith(ReadLines(log), "DeinitCompress");
        ASSERT_EQ(close.size(), 1u);
        EXPECT_EQ(Field(close[0], "finished"), c.closeFinished);
    }
}

TEST(Interrupt, SigintSigtermAndSighupAbandonTheEncodeAndLeaveNoOutput)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        testcommon::TempFolder dir;
        // Ten seconds of audio with a 20 ms sleep in each Compress keep the encode running long
        // enough to be signalled in the middle.
        WriteWav(dir / "in.wav", {.frames = 44100 * 10});
        const auto log = dir / "calls.log";
        testcommon::ChildProcess host = StartHost(
            {"encode", (dir / "in.wav").string(), "--plugin", FIXTURE_AAC_PATH, "--mode", "2", "-o",
             (dir / "out").string()},
            {.env = {{"RIPL_FIXTURE_LOG", log.string()}, {"RIPL_FIXTURE_SLEEP_MS", "20"}}},
            dir / "stdout", dir / "stderr");
        // Wait until the encode is under way.
        for (int i = 0; i < 1000 && LinesStartingWith(ReadLines(log), "Compress").size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The wait gives up after about ten seconds (1000 × 10 ms), so a host that never reaches
        // its pieces still gets its signal and fails the checks below instead of hanging the test.
        host.Signal(signal);
        const auto result = FinishHost(host);
        // 130 is expected for all three signals, not 128 plus each signal's number.
        EXPECT_EQ(result.exitCode, 130) << result.err;
        EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
        const auto lines = ReadLines(log);
        ASSERT_FALSE(lines.empty());
        // The abandoned close must be the last record: nothing is called after it, and the fixture
        // deletes its working file there, so neither out.pcm nor out.pcm.tmp may remain.
        EXPECT_EQ(CallName(lines.back()), "DeinitCompress");
        EXPECT_EQ(Field(lines.back(), "finished"), "0");
        EXPECT_FALSE(fs::exists(dir / "out.pcm"));
        EXPECT_FALSE(fs::exists(dir / "out.pcm.tmp"));
    }
}

// An interrupt that comes while the plug-in finishes the file (its final pass, inside the
// finished close) is too late to abandon anything: the file is written whole, reported as
// written, and only what was abandoned or never started counts in the exit status.
TEST(Interrupt, DuringTheFinishingCloseTheFileIsWrittenAndReportedAsWritten)
{
    struct Case {
        int signal;
        std::vector<std::string> inputs;
        int exitCode;
    };
    // With one input the interrupt lands only inside the finished close, so nothing is lost and
    // the exit is 0; with two, b is never opened and that alone makes it 130.
    const Case cases[] = {
        {SIGINT, {"a"}, 0},
        {SIGTERM, {"a"}, 0},
        // The second input never starts: that one counts.
        {SIGINT, {"a", "b"}, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "signal " << c.signal << ", " << c.inputs.size() << " inputs");
        testcommon::TempFolder dir;
        // The output folder exists beforehand, so -o names a folder and each input's file lands
        // inside it under the input's own name.
        fs::create_directory(dir / "out");
        std::vector<std::string> args = {"encode"};
        for (const auto& name : c.inputs) {
            WriteWav(dir / (name + ".wav"), {.frames = 20000});
            args.push_back((dir / (name + ".wav")).string());
        }
        args.insert(args.end(),
                    {"--plugin", FIXTURE_AAC_PATH, "--mode", "2", "-o", (dir / "out").string()});
        const auto log = dir / "calls.log";
        // The fixture raises the signal inside its finished close, before it renames the working
        // file, so the host must let that close run to its end.
        const auto result =
            RunHost(args, {.env = {{"RIPL_FIXTURE_LOG", log.string()},
                                   {"RIPL_FIXTURE_SIGNAL_IN_DEINIT", std::to_string(c.signal)}}});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        const std::string written = (dir / "out" / "a.pcm").string();
        EXPECT_EQ(result.out, (dir / "a.wav").string() + " -> " + written + "\n");
        EXPECT_NE(result.err.find("the interrupt came while " + written +
                                  " was being finished; it was written whole"),
                  std::string::npos)
            << result.err;
        // 20000 frames of 8 bytes each, 160000 bytes, show that the whole audio reached the file
        // before its rename.
        EXPECT_EQ(fs::file_size(written), 20000u * 2 * 4);
        EXPECT_FALSE(fs::exists(written + ".tmp"));
        const auto closes = LinesStartingWith(ReadLines(log), "DeinitCompress");
        // Only a's encode ran, so there is exactly one close and it is a finished one.
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(Field(closes[0], "finished"), "1");
        if (c.inputs.size() > 1) {
            EXPECT_NE(result.err.find((dir / "b.wav").string() + ": not encoded (interrupted)"),
                      std::string::npos)
                << result.err;
            EXPECT_FALSE(fs::exists(dir / "out" / "b.pcm"));
        }
    }
}

}  // namespace
