// riplhost drives the plug-in end to end: WAV in, tagged files out, several at once.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>

#include "common/child_process.h"
#include "common/whole_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace aactest;

// Generates a 440 Hz sine WAV with ffmpeg's lavfi source at the given sample rate, channel count
// and length, as 16-bit PCM, overwriting any file already there; it returns the path so a caller
// can build the file and use it in one expression.
fs::path MakeWav(const fs::path& file, int rate, int channels, double seconds)
{
    testcommon::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=f=440:r=" +
                           std::to_string(rate) + ":d=" + std::to_string(seconds) + "' -ac " +
                           std::to_string(channels) + " -c:a pcm_s16le " + testcommon::Quote(file));
    return file;
}

// riplhost with a settings folder of the test's own, so no stored record of the user's
// takes part.
std::string Riplhost(const testcommon::TempFolder& dir)
{
    // The test of stored rates writes its records under this same folder, in config/tolvana, so a
    // record placed there is the one the host reads.
    return "env XDG_CONFIG_HOME=" + testcommon::Quote(dir / "config") + " " +
           testcommon::Quote(fs::path(RIPLHOST_PATH));
}

std::string Host(const testcommon::TempFolder& dir)
{
    // Callers append the quoted inputs and then the options, so this string ends with the encode
    // subcommand and a space.
    return Riplhost(dir) + " encode ";
}

TEST(AacPlugThroughRiplhost, RepresentativeChoices)
{
    testcommon::TempFolder dir;
    const fs::path wav = MakeWav(dir / "in.wav", 44100, 2, 1.0);
    // Each case pairs the host options with the file name the encode should produce and the AAC
    // profile ffprobe should report for it.
    struct Case {
        std::string options;
        std::string file;
        std::string profile;
    } cases[] = {
        {"--mode 0 --tag title=Song --tag ID3V2_Enable=1 --tag ID3V1_Enable=1", "a.aac", "LC"},
        {"--mode 3 --bitrate 32 --channel-mode ps", "b.m4a", "HE-AACv2"},
        {"--mode 5 --bitrate 64 --channel-mode stereo --gain -6.5 --peak 0.9", "c.m4a", "HE-AAC"},
        {"--mode 6 --bitrate 160", "d.m4b", "LC"},
        {"--mode 9 --bitrate 48 --channel-mode mono", "e.mp4", "HE-AAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // The text before the first dot becomes the -o base, for example "c.m4a" gives "c"; the
        // host adds the extension itself, so the check below proves that each mode picks its own
        // container.
        const std::string base = c.file.substr(0, c.file.find('.'));
        const testcommon::CommandResult run = testcommon::RunCommand(
            Host(dir) + testcommon::Quote(wav) + " --plugin aacplug " + c.options + " -o " +
            testcommon::Quote(dir / "out" / base) + " 2>&1");
        // Every command ends in 2>&1, so the combined output printed on failure includes the
        // host's error messages.
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_TRUE(fs::exists(dir / "out" / c.file)) << run.output;
        EXPECT_EQ(testcommon::Probe(dir / "out" / c.file)["profile"], c.profile);
    }
    // These checks run after the loop because they read files from the first and third cases: the
    // ID3 title of a.aac, and the ReplayGain freeform item that --gain and --peak wrote into
    // c.m4a.
    const testcommon::JudgeReport id3 = testcommon::RunMutagenJudge("id3", dir / "out" / "a.aac");
    EXPECT_EQ(FrameText(id3, "id3v2_frame", "TIT2"), "Song");
    const testcommon::JudgeReport items = testcommon::RunMutagenJudge("mp4", dir / "out" / "c.m4a");
    ASSERT_EQ(items.status, 0);
    EXPECT_NE(items.Item("----:org.hydrogenaudio.replaygain:replaygain_track_gain"), nullptr);
    // The udta box must hold exactly a meta child followed by a uuid child.
    EXPECT_EQ(ReadMp4Facts(dir / "out" / "c.m4a").udtaChildren,
              (std::vector<std::string>{"meta", "uuid"}));
}

TEST(AacPlugThroughRiplhost, SeveralTracksAtOnce)
{
    testcommon::TempFolder dir;
    std::string inputs;
    for (int i = 0; i < 4; ++i)
        inputs += testcommon::Quote(MakeWav(dir / ("track" + std::to_string(i) + ".wav"),
                                            i % 2 ? 48000 : 32000, 1 + i % 2, 1.0)) +
                  " ";
    // Here -o names a directory, which must exist beforehand, and each output takes its input's
    // stem.
    fs::create_directory(dir / "out");
    const testcommon::CommandResult run =
        testcommon::RunCommand(Host(dir) + inputs + "--plugin aacplug --mode 2 --jobs 4 -o " +
                               testcommon::Quote(dir / "out") + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> expected = {"track0.m4a", "track1.m4a", "track2.m4a",
                                               "track3.m4a"};
    EXPECT_EQ(FileNames(dir / "out"), expected);
    for (const std::string& name : expected)
        EXPECT_EQ(testcommon::Probe(dir / "out" / name)["codec_name"], "aac") << name;
}

TEST(AacPlugThroughRiplhost, TheRecordStoredByConfigureDecidesTheEncode)
{
    testcommon::TempFolder dir;
    const fs::path wav = MakeWav(dir / "in.wav", 44100, 2, 3.0);
    // Each case gives the mode, the dialog choices passed as --pick, the record configure should
    // report, and what ffprobe should then find in the output.
    struct Case {
        int mode;
        std::vector<std::string> picks;
        const char* record;
        const char* channels;
        int kbps;
        const char* profile;
    } cases[] = {
        {2, {"64 kbit/s"}, "20,200,0,64,2", "1", 64, "LC"},
        {2, {"160 kbit/s", "Stereo"}, "20,200,0,160,4", "2", 160, "LC"},
        {3, {"32 kbit/s", "Parametric Stereo"}, "20,200,1,32,8", "2", 32, "HE-AACv2"},
        {8, {"96 kbit/s", "Mono"}, "20,200,0,96,2", "1", 96, "LC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        std::string picks;
        for (const std::string& pick : c.picks)
            picks += " --pick " + testcommon::Quote(pick);
        const std::string mode = std::to_string(c.mode);
        const testcommon::CommandResult configure = testcommon::RunCommand(
            Riplhost(dir) + " configure --plugin aacplug --mode " + mode + picks + " 2>&1");
        ASSERT_EQ(configure.status, 0) << configure.output;
        // A record string follows the layout given in the next test: size, version, rate table,
        // rate in kbit/s and channel setting, for example "20,200,1,32,8" for mode 3 at 32 kbit/s
        // with parametric stereo.
        EXPECT_NE(configure.output.find(std::string("stored record: ") + c.record),
                  std::string::npos)
            << configure.output;

        // The base name includes the mode and the rate, so each case writes a distinct file, for
        // example mode2_64 and mode2_160.
        const fs::path base = dir / ("mode" + mode + "_" + std::to_string(c.kbps));
        // The encode passes no rate or channel option, so only the record stored by configure can
        // set them.
        const testcommon::CommandResult run = testcommon::RunCommand(
            Host(dir) + testcommon::Quote(wav) + " --plugin aacplug --mode " + mode + " -o " +
            testcommon::Quote(base) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        // Mode 8 writes an .mp4 and the other modes here write an .m4a.
        const fs::path file = base.string() + (c.mode == 8 ? ".mp4" : ".m4a");
        const testcommon::ProbeReport stream = testcommon::Probe(file);
        EXPECT_EQ(stream["channels"], c.channels);
        EXPECT_EQ(stream["profile"], c.profile);
        // This is asserted first because std::stod throws on an empty string.
        ASSERT_FALSE(stream["bit_rate"].empty());
        const double kbps = std::stod(stream["bit_rate"]) / 1000.0;
        // The tolerance is a quarter of the target, so 64 kbit/s passes anywhere from 48 to 80.
        EXPECT_NEAR(kbps, c.kbps, c.kbps * 0.25);
    }
}

// A hand-edited or damaged record may hold any rate: one beyond 32 bits per second reaches
// the encoder as its highest rate, which it lowers to what it can spend, never as the small
// rate its product would wrap to (4294967295 kbit/s wraps to 13 kbit/s).
TEST(AacPlugThroughRiplhost, AStoredRateBeyondAnyRateEncodesAtTheHighest)
{
    testcommon::TempFolder dir;
    const fs::path wav = dir / "noise.wav";
    // The fixed seed makes both encodes of a mode read identical input, which is what makes the
    // byte comparison at the end meaningful.
    testcommon::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i "
                           "'anoisesrc=r=44100:a=0.5:d=2:seed=7' -ac 2 -c:a pcm_s16le " +
                           testcommon::Quote(wav));
    const fs::path records = dir / "config" / "tolvana";
    fs::create_directories(records);
    for (int mode : {2, 3}) {
        std::vector<uint8_t> encoded[2];
        const uint32_t kbps[2] = {99999, 4294967295u};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(kbps[i]));
            // 20 bytes, version 200, the mode's rate table, the rate, stereo.
            const uint32_t record[5] = {20, 200, uint32_t(mode % 2), kbps[i], 4};
            // The temporary stream is flushed and closed at the end of this statement, before the
            // host reads the record; each pass overwrites the mode's record.
            std::ofstream(records / ("aacplug-mode" + std::to_string(mode) + ".rec"),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(record), sizeof record);
            const fs::path base = dir / ("m" + std::to_string(mode) + "_" + std::to_string(i));
            const testcommon::CommandResult run = testcommon::RunCommand(
                Host(dir) + testcommon::Quote(wav) + " --plugin aacplug --mode " +
                std::to_string(mode) + " -o " + testcommon::Quote(base) + " 2>&1");
            ASSERT_EQ(run.status, 0) << run.output;
            const fs::path file = base.string() + ".m4a";
            const testcommon::ProbeReport stream = testcommon::Probe(file);
            ASSERT_FALSE(stream["bit_rate"].empty());
            // A rate above 200 kbit/s shows the encode did not use a small wrapped rate.
            EXPECT_GT(std::stod(stream["bit_rate"]), 200000.0);
            encoded[i] = ReadBytes(file);
        }
        // The record with 99999 and the record with the 32-bit maximum must yield identical files,
        // which shows both reach the encoder as the same highest rate.
        EXPECT_TRUE(encoded[0] == encoded[1]) << "mode " << mode;
    }
}

// An older ".aac" at the final name stays whole until an encode has finished the new one.
const std::string OlderFile = "an older encode of this track, byte for byte";

void WriteOlderFile(const fs::path& file)
{
    std::ofstream(file, std::ios::binary) << OlderFile;
}

// The command carries no redirection, so one caller can append 2>&1 and another can send the
// output to a log; mode 0 writes an ADTS .aac with both ID3v2 and ID3v1 tags.
std::string AdtsEncode(const testcommon::TempFolder& dir, const fs::path& wav, const fs::path& base)
{
    return Host(dir) + testcommon::Quote(wav) + " --plugin aacplug --mode 0 --tag title=Song " +
           "--tag ID3V2_Enable=1 --tag ID3V1_Enable=1 -o " + testcommon::Quote(base);
}

// Starts the command, waits until the encode has written into its temporary file, then
// sends the signal; the host's exit status (128 + signal when it was killed), or -1 when
// the encode ended before it could be interrupted.
int InterruptWhileWriting(const std::string& command, const fs::path& temporary, int signal,
                          const fs::path& log)
{
    testcommon::ChildProcess encode = testcommon::ChildProcess::Shell(command, log);
    // Waiting for 8192 bytes in the temporary file makes the signal arrive in the middle of the
    // encode's writes rather than before the temporary file exists.
    if (!encode.WaitForBytes(temporary, 8192))
        return -1;
    encode.Signal(signal);
    return encode.Wait();
}

// The blocks share dir/out and run in order: the first writes the older file, the next three rely
// on it still being there, and the last must also clear whatever the kill left behind.
TEST(AacPlugThroughRiplhost, AdtsEncodeReplacesAnOlderFileOnlyWhenItSucceeds)
{
    testcommon::TempFolder dir;
    const fs::path shortWav = MakeWav(dir / "short.wav", 44100, 2, 5.0);
    // The 180-second input keeps the encode running long enough for the signal to catch it
    // mid-write.
    const fs::path longWav = MakeWav(dir / "long.wav", 44100, 2, 180.0);
    const fs::path base = dir / "out" / "t";
    fs::create_directory(dir / "out");
    const std::vector<std::string> onlyTheOlderFile = {"t.aac"};

    {
        SCOPED_TRACE("a full disk");
        WriteOlderFile(dir / "out" / "t.aac");
        // The file size limit (in 512-byte blocks) refuses the encode's writes; with SIGXFSZ
        // ignored they fail as on a full disk.
        const testcommon::CommandResult run = testcommon::RunCommand(
            "trap '' XFSZ; ulimit -f 20; " + AdtsEncode(dir, shortWav, base) + " 2>&1");
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_EQ(FileNames(dir / "out"), onlyTheOlderFile);
        EXPECT_TRUE(testcommon::ReadText(dir / "out" / "t.aac") == OlderFile);
    }
    {
        SCOPED_TRACE("Ctrl-C");
        const int status =
            InterruptWhileWriting(AdtsEncode(dir, longWav, base), dir / "out" / "t.aac.tmp", SIGINT,
                                  dir / "interrupted.log");
        ASSERT_NE(status, -1) << "the encode ended before it could be interrupted";
        EXPECT_NE(status, 0);
        EXPECT_EQ(FileNames(dir / "out"), onlyTheOlderFile);
        EXPECT_TRUE(testcommon::ReadText(dir / "out" / "t.aac") == OlderFile);
    }
    {
        SCOPED_TRACE("kill -9");
        const int status = InterruptWhileWriting(
            AdtsEncode(dir, longWav, base), dir / "out" / "t.aac.tmp", SIGKILL, dir / "killed.log");
        // SIGKILL cannot be caught, so the shell reports 128 + 9. The file list is not checked
        // here because the killed encode may leave its temporary file behind.
        ASSERT_EQ(status, 128 + SIGKILL);
        EXPECT_TRUE(testcommon::ReadText(dir / "out" / "t.aac") == OlderFile);
    }
    {
        SCOPED_TRACE("success");
        // It also takes the place of what the killed encode left.
        const testcommon::CommandResult run =
            testcommon::RunCommand(AdtsEncode(dir, shortWav, base) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        // Only t.aac remains, so no temporary file from the killed run survives the successful
        // encode.
        EXPECT_EQ(FileNames(dir / "out"), onlyTheOlderFile);
        EXPECT_EQ(testcommon::Probe(dir / "out" / "t.aac")["codec_name"], "aac");
        const testcommon::JudgeReport id3 =
            testcommon::RunMutagenJudge("id3", dir / "out" / "t.aac");
        EXPECT_EQ(FrameText(id3, "id3v2_frame", "TIT2"), "Song");
        EXPECT_EQ(FrameText(id3, "id3v1_frame", "TIT2"), "Song");
    }
}

}  // namespace

namespace {

// An 81-character CJK title makes a final name of 247 bytes: the optimisation
// pass's temporary file beside it must still fit the file system's limit.
TEST(AacPlugThroughRiplhost, FinalNameNearTheFileSystemLimit)
{
    testcommon::TempFolder dir;
    const fs::path wav = MakeWav(dir / "in.wav", 44100, 2, 0.5);
    std::string title;
    // Each character takes three UTF-8 bytes: 81 × 3 = 243, plus ".m4a", gives 247.
    for (int i = 0; i < 81; ++i)
        title += "\xE6\x9B\xB2";  // U+66F2
    // Both plugins go through the same name handling and are checked the same way.
    for (const std::string plugin : {"aacplug --mode 2", "lossplug"}) {
        SCOPED_TRACE(plugin);
        fs::create_directories(dir / "out");
        const testcommon::CommandResult run =
            testcommon::RunCommand(Host(dir) + testcommon::Quote(wav) + " --plugin " + plugin +
                                   " -o " + testcommon::Quote(dir / "out" / title) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        std::vector<std::string> names;
        // The full listing is compared, so any temporary file left beside the final name fails the
        // test.
        for (const auto& entry : fs::directory_iterator(dir / "out"))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{title + ".m4a"});
        EXPECT_FALSE(testcommon::Probe(dir / "out" / (title + ".m4a"))["codec_name"].empty());
        fs::remove_all(dir / "out");
    }
}

}  // namespace
