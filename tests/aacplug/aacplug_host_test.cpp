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

std::string Host()
{
    return Quote(fs::path(RIPLHOST_PATH)) + " encode ";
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
        const CommandResult run = RunCommand(Host() + Quote(wav) + " --plugin aacplug " +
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
    const CommandResult run = RunCommand(Host() + inputs + "--plugin aacplug --mode 2 --jobs 4 -o " +
                                         Quote(dir / "out") + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> expected = {"track0.m4a", "track1.m4a", "track2.m4a",
                                               "track3.m4a"};
    EXPECT_EQ(FileNames(dir / "out"), expected);
    for (const std::string& name : expected)
        EXPECT_EQ(ProbeStream(dir / "out" / name).at("codec_name"), "aac") << name;
}

}  // namespace

namespace {

// An 81-character CJK title makes a final name of 247 bytes: the optimisation
// pass's temporary file beside it must still fit the file system's limit.
TEST(AacPlugThroughRiplhost, FinalNameNearTheFileSystemLimit)
{
    TempDir dir;
    const fs::path wav = MakeWav(dir / "in.wav", 44100, 2, 0.5);
    std::string title;
    for (int i = 0; i < 81; ++i)
        title += "\xE6\x9B\xB2"; // U+66F2
    for (const std::string plugin : {"aacplug --mode 2", "lossplug"}) {
        SCOPED_TRACE(plugin);
        fs::create_directories(dir / "out");
        const CommandResult run = RunCommand(Host() + Quote(wav) + " --plugin " + plugin + " -o " +
                                             Quote(dir / "out" / title) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir / "out"))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{title + ".m4a"});
        EXPECT_FALSE(ProbeStream(dir / "out" / (title + ".m4a")).empty());
        fs::remove_all(dir / "out");
    }
}

} // namespace
