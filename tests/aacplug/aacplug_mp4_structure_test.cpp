// The MPEG-4 files: brands, audio profile level, time scales, one sample per access unit,
// the names while encoding and after, and Dolby's box in the two Dolby Pulse choices only.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>

#include "dp4pcmeta/dp4pcmeta.h"
#include "heaac/heaac_encoder.h"
#include "common/ffmpeg_judge.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace aactest;

// One encode setting and what its MPEG-4 file must show: the final extension, the audio profile
// level recorded in the file, and the one duration every sample must have in the time-to-sample
// table.
struct StructureCase {
    int mode;
    uint32_t bitrate;
    uint32_t channelMode;
    const char* extension;
    int profileLevel;
    uint32_t frameSamples;
};

// The extension follows the mode alone: 6 and 7 give ".m4b", 8 and 9 ".mp4", the rest ".m4a". Rows
// expecting 1024 per sample go with level 0x29; rows expecting 2048 go with 0x2C or 0x30.
const StructureCase StructureCases[] = {
    {2, 128, Stereo, ".m4a", 0x29, 1024},
    {3, 64, Stereo, ".m4a", 0x2C, 2048},
    {3, 32, ParametricStereo, ".m4a", 0x30, 2048},
    {4, 128, Stereo, ".m4a", 0x29, 1024},
    {5, 32, Auto, ".m4a", 0x30, 2048},
    {5, 64, Stereo, ".m4a", 0x2C, 2048},
    {6, 128, Stereo, ".m4b", 0x29, 1024},
    {7, 48, Stereo, ".m4b", 0x2C, 2048},
    {8, 96, Stereo, ".mp4", 0x29, 1024},
    {9, 24, ParametricStereo, ".mp4", 0x30, 2048},
};

TEST(AacPlugMp4Structure, BrandsLevelsTimeScalesAndOneSamplePerAccessUnit)
{
    for (const StructureCase& c : StructureCases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " at " + std::to_string(c.bitrate));
        testcommon::TempFolder dir;
        EncodeJob job;
        job.mode = EncoderMode(c.mode);
        // The third word is 1 for odd modes and 0 for even ones, e.g. 1 for mode 5 and 0 for mode
        // 4; the bitrate and channel mode come from the row.
        job.format = {20, 200, c.mode % 2 ? 1u : 0u, c.bitrate, c.channelMode};
        job.sourceRate = 44100;
        job.seconds = 1.5;
        const EncodeResult result = Encode(AacPlugin::Linked(), dir / "t", job);
        ASSERT_EQ(result.deinit, EncodeOk);
        // Only the final name is left: the temporary ".tmp" working file is gone after a good
        // close.
        EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{std::string("t") + c.extension});

        const Mp4Facts facts = ReadMp4Facts(dir / (std::string("t") + c.extension));
        EXPECT_EQ(facts.majorBrand, "mp42");
        EXPECT_EQ(facts.minorVersion, 0u);
        const bool pulse = c.mode == 4 || c.mode == 5;
        // The Dolby Pulse choices, 4 and 5, add "dby1" as the third compatible brand; the order is
        // compared exactly.
        const std::vector<std::string> brands =
            pulse ? std::vector<std::string>{"mp42", "isom", "dby1", "3gp4", "3gp6"}
                  : std::vector<std::string>{"mp42", "isom", "3gp4", "3gp6"};
        EXPECT_EQ(facts.brands, brands);
        EXPECT_EQ(facts.audioProfileLevel, c.profileLevel);
        // The movie time scale is fixed, while the media time scale follows the 44100 source rate.
        EXPECT_EQ(facts.movieTimeScale, 90000u);
        EXPECT_EQ(facts.mediaTimeScale, 44100u);
        EXPECT_EQ(facts.entryChannels, 2u);
        // A single entry whose count equals the sample count means every access unit is one sample
        // of the same duration.
        ASSERT_EQ(facts.timeToSample.size(), 1u);
        EXPECT_EQ(facts.timeToSample[0].first, facts.sampleCount);
        EXPECT_EQ(facts.timeToSample[0].second, c.frameSamples);
        // A sync table, where present, must list every sample.
        EXPECT_TRUE(!facts.hasStss || facts.syncTableEntries == facts.sampleCount);

        // The same audio as an ADTS stream: one frame per access unit of the MPEG-4 file.
        EncodeJob adts = job;
        // mode % 2 turns each case into ADTS choice 0 or 1 with the same third format word, e.g.
        // mode 7 into 1 and mode 4 into 0; that encode writes "a.aac".
        adts.mode = EncoderMode(c.mode % 2);
        const EncodeResult adtsResult = Encode(AacPlugin::Linked(), dir / "a", adts);
        ASSERT_EQ(adtsResult.deinit, EncodeOk);
        const std::vector<uint8_t> stream = ReadBytes(dir / "a.aac");
        EXPECT_EQ(CountAdtsFrames(stream, 0, stream.size()), facts.sampleCount);
        // The samples must cover all input per channel: 1.5 s at 44100 Hz is 66150 frames, so
        // 1024-sample units need at least 65.
        EXPECT_GE(uint64_t(facts.sampleCount) * c.frameSamples, result.input.size() / 2);

        // An independent reader's packet count for the first audio stream must match the sample
        // count too.
        const std::string packets = testcommon::Probe(dir / (std::string("t") + c.extension), "a:0",
                                                      true)["nb_read_packets"];
        EXPECT_EQ(std::stoul(packets), facts.sampleCount);
    }
}

TEST(AacPlugMp4Structure, DolbyBoxFollowsMetaInTheTwoDolbyPulseChoicesOnly)
{
    // Every MPEG-4 choice, so that the box is checked both where it must appear and where it must
    // not.
    for (int mode = 2; mode <= 9; ++mode) {
        SCOPED_TRACE(mode);
        testcommon::TempFolder dir;
        testcommon::TagObject tags;
        tags.Dword("Meta_Enable", 1).Str("UTF8_Title", "t");
        bool flag = true;
        RIPLREPLAYGAIN gain = {-3.0f, 0.75f};
        EncodeJob job;
        job.mode = EncoderMode(mode);
        job.seconds = 0.5;
        job.tags = tags.get();
        job.gainFlag = &flag;
        job.gain = &gain;
        RIPLDRIVER* driver = nullptr;
        AACPLUG_Initialize(job.mode, &driver);
        // The extension is the driver's four characters, e.g. ".m4b" for mode 6.
        const std::string name = "t" + std::string(driver->extension, driver->extension + 4);
        ASSERT_EQ(Encode(AacPlugin::Linked(), dir / "t", job).deinit, EncodeOk);
        const Mp4Facts facts = ReadMp4Facts(dir / name);
        if (mode == 4 || mode == 5) {
            // Order matters: the uuid box must come after meta in udta.
            ASSERT_EQ(facts.udtaChildren, (std::vector<std::string>{"meta", "uuid"}));
            const std::vector<uint8_t> data = ReadBytes(dir / name);
            const std::vector<testcommon::Box> boxes = testcommon::ParseBoxes(data);
            const testcommon::Box* uuid = testcommon::FindBox(boxes, "moov.udta.uuid");
            ASSERT_NE(uuid, nullptr);
            // 24 bytes is the smallest uuid box: an 8-byte header plus the 16-byte extended type.
            EXPECT_GE(uuid->size, 24u);
            EXPECT_LE(uuid->size, 4096u);
        } else {
            EXPECT_EQ(facts.udtaChildren, std::vector<std::string>{"meta"});
        }
    }
}

TEST(AacPlugMp4Structure, NoDolbyBoxWithoutTheGainRecord)
{
    // Run 0 passes no gain flag and run 1 no gain record; either one missing leaves out the box.
    for (int missing = 0; missing < 2; ++missing) {
        testcommon::TempFolder dir;
        testcommon::TagObject tags;
        tags.Dword("Meta_Enable", 1);
        bool flag = true;
        RIPLREPLAYGAIN gain = {-3.0f, 0.75f};
        EncodeJob job;
        job.mode = EncoderMode(5);
        job.seconds = 0.5;
        job.tags = tags.get();
        job.gainFlag = missing == 0 ? nullptr : &flag;
        job.gain = missing == 1 ? nullptr : &gain;
        ASSERT_EQ(Encode(AacPlugin::Linked(), dir / "t", job).deinit, EncodeOk);
        const Mp4Facts facts = ReadMp4Facts(dir / "t.m4a");
        // The gain record passed in run 0 is also left as given: -3.0 is not rounded, and the flag
        // passed in run 1 stays set.
        EXPECT_EQ(facts.udtaChildren, std::vector<std::string>{"meta"}) << missing;
        EXPECT_TRUE(flag);
        EXPECT_EQ(gain.trackGain, -3.0f);
    }
}

TEST(AacPlugMp4Structure, TemporaryNameWhileEncodingAndFinalNameReplacedAtTheClose)
{
    testcommon::TempFolder dir;
    fs::create_directories(dir / "deep");
    {
        // An older file under the final name must live beside the temporary file until the close
        // replaces it.
        std::ofstream old(dir / "deep" / "t.m4b");
        old << "an older file of the same name";
    }
    AacFormat format;
    FillDefaultAacFormat(EncoderMode(6), &format);
    unsigned long sampleFormat = 0, channels = 2, rate = 48000, bits = 0;
    testcommon::TagObject tags;
    std::wstring path = Wide(dir / "deep" / "t");
    void* handle = nullptr;
    ASSERT_EQ(AACPLUG_InitCompress3(EncoderMode(6), path.data(), &format, &sampleFormat, &channels,
                                    &rate, &bits, tags.get(), &handle),
              EncodeOk);
    // While encoding, output goes to "t.m4b.tmp" and the older "t.m4b" is untouched.
    EXPECT_EQ(FileNames(dir / "deep"), (std::vector<std::string>{"t.m4b", "t.m4b.tmp"}));
    std::vector<float> pcm = Sine(48000, 2, 0.5, 440);
    EXPECT_EQ(AACPLUG_Compress(EncoderMode(6), pcm.data(), pcm.size() * 4, handle), EncodeOk);
    // A zero-byte compress call is accepted and changes nothing.
    EXPECT_EQ(AACPLUG_Compress(EncoderMode(6), pcm.data(), 0, handle), EncodeOk);
    // The close takes null pointers for flag and gain; on a finished close the temporary file
    // takes the final name.
    EXPECT_EQ(AACPLUG_DeinitCompress(EncoderMode(6), true, handle, nullptr, nullptr), EncodeOk);
    EXPECT_EQ(FileNames(dir / "deep"), std::vector<std::string>{"t.m4b"});
    // The replaced file must now read as AAC audio, not the older text.
    EXPECT_EQ(testcommon::Probe(dir / "deep" / "t.m4b")["codec_name"], "aac");
}

TEST(AacPlugMp4Structure, DolbyBoxCarriesWhatTheMetadataLibraryWasGiven)
{
    struct Case {
        int mode;
        uint32_t bitrate, channelMode, codingMode;
    } cases[] = {{4, 128, Stereo, HeAacCodingLc}, {5, 32, ParametricStereo, HeAacCodingHeV2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        testcommon::TempFolder dir;
        testcommon::TagObject tags;
        tags.Dword("Meta_Enable", 1);
        bool flag = true;
        RIPLREPLAYGAIN gain = {-7.345f, 0.625f};
        EncodeJob job;
        job.mode = EncoderMode(c.mode);
        job.format = {20, 200, c.mode % 2 ? 1u : 0u, c.bitrate, c.channelMode};
        job.sourceRate = 48000;
        job.seconds = 1.0;
        job.tags = tags.get();
        job.gainFlag = &flag;
        job.gain = &gain;
        ASSERT_EQ(Encode(AacPlugin::Linked(), dir / "t", job).deinit, EncodeOk);

        const std::vector<uint8_t> data = ReadBytes(dir / "t.m4a");
        const std::vector<testcommon::Box> boxes = testcommon::ParseBoxes(data);
        const testcommon::Box* uuid = testcommon::FindBox(boxes, "moov.udta.uuid");
        ASSERT_NE(uuid, nullptr);
        // The 16 bytes after the box's 8-byte header must be the metadata library's extended type.
        EXPECT_TRUE(std::equal(DP4PCMETA_EXTENDED_TYPE, DP4PCMETA_EXTENDED_TYPE + 16,
                               data.begin() + uuid->offset + 8));
        // The stand-in's payload: version, the encoder configuration, delay, gain, peak,
        // the access units and bytes it was fed, the application and version texts.
        std::size_t at = uuid->payload;
        EXPECT_EQ(data[at], 1);
        at += 1;
        // Bitrate in bits per second (128 becomes 128000), two channels, coding mode, zero, then
        // the 48000 sample rate.
        const uint32_t expectedConfig[] = {c.bitrate * 1000, 2, c.codingMode, 0, 48000};
        for (uint32_t word : expectedConfig) {
            EXPECT_EQ(testcommon::ReadU32(data, at), word);
            at += 4;
        }
        const uint32_t delay = testcommon::ReadU32(data, at);
        // The delay depends only on whether the encode is LC.
        EXPECT_EQ(delay, c.codingMode == HeAacCodingLc ? 2048u : 7106u);
        at += 4;
        const float rounded = ReplayGain_RoundAndLimit(-7.345f);
        // The gain is stored as the bit pattern of the rounded float, and the same rounded value
        // is written back into the host's record below.
        EXPECT_EQ(testcommon::ReadU32(data, at), std::bit_cast<uint32_t>(rounded));
        EXPECT_EQ(testcommon::ReadU32(data, at + 4), std::bit_cast<uint32_t>(0.625f));
        at += 8;
        EXPECT_EQ(gain.trackGain, rounded);

        const testcommon::Box* stsz = testcommon::FindBox(boxes, "moov.trak.mdia.minf.stbl.stsz");
        ASSERT_NE(stsz, nullptr);
        // stsz holds a version and flags word and the fixed sample size, then the count at offset
        // 8 and one 32-bit size per sample from offset 12; their sum is the total audio bytes.
        const uint32_t units = testcommon::ReadU32(data, stsz->payload + 8);
        uint64_t bytes = 0;
        for (uint32_t i = 0; i < units; ++i)
            bytes += testcommon::ReadU32(data, stsz->payload + 12 + 4 * i);
        EXPECT_EQ(testcommon::ReadU32(data, at), units);
        // The byte total takes two 32-bit words, high word first.
        EXPECT_EQ((uint64_t(testcommon::ReadU32(data, at + 4)) << 32) |
                      testcommon::ReadU32(data, at + 8),
                  bytes);
        at += 12;
        // Each text is one length byte followed by that many bytes.
        const std::string application(data.begin() + at + 1, data.begin() + at + 1 + data[at]);
        EXPECT_EQ(application, "Tolvana v15.3");
        at += 1 + data[at];
        const std::string version(data.begin() + at + 1, data.begin() + at + 1 + data[at]);
        EXPECT_EQ(version, HeAacEncoderGetVersion());
        // The version text must end exactly at the box's end, with nothing after it.
        EXPECT_EQ(at + 1 + data[at], uuid->offset + uuid->size);
    }
}

}  // namespace
