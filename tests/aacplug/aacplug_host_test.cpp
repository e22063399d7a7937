// riplhost drives the plug-in end to end: WAV in, tagged files out, several at once.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace aactest;

fs::path MakeWav(const fs::path& file, int rate, int channels, double seconds)
{
    RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=f=440:r=" + std::to_string(rate) +
               ":d=" + std::to_string(seconds) + "' -ac " + std::to_string(channels) +
               " -c:a pcm_s16le " + Quote(file));
    return file;
}

// riplhost with a settings folder of the test's own, so no stored record of the user's
// takes part.
std::string Riplhost(const TempDir& dir)
{
    return "XDG_CONFIG_HOME=" + Quote(dir / "config") + " " + Quote(fs::path(RIPLHOST_PATH));
}

std::string Host(const TempDir& dir)
{
    return Riplhost(dir) + " encode ";
}

TEST(AacPlugThroughRiplhost, RepresentativeChoices)
{
    TempDir dir;
    const fs::path wav = MakeWav(dir / "in.wav", 44100, 2, 1.0);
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
        const std::string base = c.file.substr(0, c.file.find('.'));
        const CommandResult run = RunCommand(Host(dir) + Quote(wav) + " --plugin aacplug " +
                                             c.options + " -o " + Quote(dir / "out" / base) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_TRUE(fs::exists(dir / "out" / c.file)) << run.output;
        EXPECT_EQ(ProbeStream(dir / "out" / c.file).at("profile"), c.profile);
    }
    const auto report = Id3Report(dir / "out" / "a.aac");
    EXPECT_EQ(report.at("v2:TIT2"), "Song");
    const auto items = Mp4Items(dir / "out" / "c.m4a");
    EXPECT_EQ(items.count("item:----:org.hydrogenaudio.replaygain:replaygain_track_gain"), 1u);
    EXPECT_EQ(ReadMp4Facts(dir / "out" / "c.m4a").udtaChildren,
              (std::vector<std::string>{"meta", "uuid"}));
}

TEST(AacPlugThroughRiplhost, SeveralTracksAtOnce)
{
    TempDir dir;
    std::string inputs;
    for (int i = 0; i < 4; ++i)
        inputs += Quote(MakeWav(dir / ("track" + std::to_string(i) + ".wav"),
                                i % 2 ? 48000 : 32000, 1 + i % 2, 1.0)) + " ";
    fs::create_directory(dir / "out");
    const CommandResult run = RunCommand(Host(dir) + inputs + "--plugin aacplug --mode 2 --jobs 4 -o " +
                                         Quote(dir / "out") + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> expected = {"track0.m4a", "track1.m4a", "track2.m4a",
                                               "track3.m4a"};
    EXPECT_EQ(FileNames(dir / "out"), expected);
    for (const std::string& name : expected)
        EXPECT_EQ(ProbeStream(dir / "out" / name).at("codec_name"), "aac") << name;
}

TEST(AacPlugThroughRiplhost, TheRecordStoredByConfigureDecidesTheEncode)
{
    TempDir dir;
    const fs::path wav = MakeWav(dir / "in.wav", 44100, 2, 3.0);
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
            picks += " --pick " + Quote(pick);
        const std::string mode = std::to_string(c.mode);
        const CommandResult configure = RunCommand(Riplhost(dir) + " configure --plugin aacplug --mode " +
                                                   mode + picks + " 2>&1");
        ASSERT_EQ(configure.status, 0) << configure.output;
        EXPECT_NE(configure.output.find(std::string("stored record: ") + c.record), std::string::npos)
            << configure.output;

        const fs::path base = dir / ("mode" + mode + "_" + std::to_string(c.kbps));
        const CommandResult run = RunCommand(Host(dir) + Quote(wav) + " --plugin aacplug --mode " + mode +
                                             " -o " + Quote(base) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        const fs::path file = base.string() + (c.mode == 8 ? ".mp4" : ".m4a");
        const auto stream = ProbeStream(file);
        EXPECT_EQ(stream.at("channels"), c.channels);
        EXPECT_EQ(stream.at("profile"), c.profile);
        ASSERT_NE(stream.count("bit_rate"), 0u);
        const double kbps = std::stod(stream.at("bit_rate")) / 1000.0;
        EXPECT_NEAR(kbps, c.kbps, c.kbps * 0.25);
    }
}

}  // namespace
