/*
 * Checks the encoder's open contract and its queries: which combinations of coding mode, rate,
 * channel pairing and framing open or are refused, how null arguments are handled, how
 * out-of-range bit rates are treated, the frame size and delay per mode, the AudioSpecificConfig
 * bits and the version text. Open fills the input and config from a mode, using a default bit rate
 * when none is given. It also seeds the handle with a non-null value, so a refused open must
 * visibly clear it. GetConfig fetches the config into a pre-filled buffer, and
 * ParseAudioSpecificConfig reads its fields with BitReader for comparison with RateIndex.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "heaac/heaac_encoder.h"
#include "heaac_test_support.h"

namespace {

using heaac_test::BitReader;

const uint32_t SampleRates[] = {32000, 44100, 48000};
const uint32_t CodingModes[] = {HeAacCodingLc, HeAacCodingHe, HeAacCodingHeV2};

// Default bit rate per mode; unlike in the judge test, LC gets 96000 whatever the channel count.
uint32_t BitRateFor(uint32_t mode)
{
    return mode == HeAacCodingLc ? 96000 : mode == HeAacCodingHe ? 48000 : 32000;
}

// Returns the position of a rate in the MPEG-4 sampling-frequency table: 48000 gives 3, 44100
// gives 4 and 22050 gives 7. Any rate not listed gives 15, the index that means an explicitly
// coded rate.
uint32_t RateIndex(uint32_t rate)
{
    const uint32_t table[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000};
    for (uint32_t i = 0; i < sizeof(table) / sizeof(table[0]); ++i)
        if (table[i] == rate)
            return i;
    return 15;
}

// What one open produced: the return code and whatever the encoder left in the handle.
struct Opened {
    uint32_t result;
    HeAacEncoderHandle encoder;
};

// A bitRate of 0 selects BitRateFor(mode), so a zero rate can't be requested through this helper;
// the refusal of a zero rate is tested with a literal config instead.
Opened Open(uint32_t mode, uint32_t rate, uint32_t inChannels, uint32_t outChannels,
            uint32_t framing, uint32_t bitRate = 0)
{
    const HeAacInputFormat input{rate, inChannels, 0};
    const HeAacEncoderConfig config{bitRate ? bitRate : BitRateFor(mode), outChannels, mode, 1,
                                    rate};
    HeAacEncoderHandle encoder = reinterpret_cast<HeAacEncoderHandle>(0x1);  // must be overwritten
    const uint32_t result = HeAacEncoderOpen(&input, &config, framing, &encoder);
    return {result, encoder};
}

// Which pairings open: as many output channels as input, or one from two; parametric
// stereo needs two coded channels.
TEST(HeAacEncoderOpen, AcceptsTheSupportedPairingsAtEveryRate)
{
    // 1 to 2 is the one upmix pairing, and it is expected to fail in every mode.
    const struct {
        uint32_t in, out;
    } pairings[] = {{1, 1}, {2, 2}, {2, 1}, {1, 2}};
    for (uint32_t framing : {HeAacFramingAdts, HeAacFramingRaw})
        for (uint32_t mode : CodingModes)
            for (uint32_t rate : SampleRates)
                for (auto pairing : pairings) {
                    // An open succeeds only when the coded channels do not exceed the input
                    // channels, and never for HE-AAC v2 with one coded channel. For example, {2,
                    // 1} opens for LC and HE but not for HE-AAC v2.
                    const bool expected =
                        pairing.out <= pairing.in && !(mode == HeAacCodingHeV2 && pairing.out == 1);
                    Opened opened = Open(mode, rate, pairing.in, pairing.out, framing);
                    SCOPED_TRACE("mode " + std::to_string(mode) + " rate " + std::to_string(rate) +
                                 " channels " + std::to_string(pairing.in) + "->" +
                                 std::to_string(pairing.out) + " framing " +
                                 std::to_string(framing));
                    if (expected) {
                        EXPECT_EQ(opened.result, 0u);
                        EXPECT_NE(opened.encoder, nullptr);
                    } else {
                        EXPECT_NE(opened.result, 0u);
                        EXPECT_EQ(opened.encoder, nullptr);
                    }
                    // Also runs for refused opens, where the handle is already null, so Close must
                    // accept a null handle.
                    HeAacEncoderClose(&opened.encoder);
                    EXPECT_EQ(opened.encoder, nullptr);
                }
}

TEST(HeAacEncoderOpen, RefusesWhatItCannotEncode)
{
    const struct {
        const char* what;
        HeAacInputFormat input;
        HeAacEncoderConfig config;
        uint32_t framing;
    } cases[] = {
        {"config rate differs from input", {44100, 2, 0}, {128000, 2, 3, 1, 48000}, 0},
        {"unsupported rate", {44000, 2, 0}, {128000, 2, 3, 1, 44000}, 0},
        {"zero rate", {0, 2, 0}, {128000, 2, 3, 1, 0}, 0},
        {"no input channels", {44100, 0, 0}, {128000, 0, 3, 1, 44100}, 0},
        {"three channels", {44100, 3, 0}, {128000, 3, 3, 1, 44100}, 0},
        {"no output channels", {44100, 2, 0}, {128000, 0, 3, 1, 44100}, 0},
        {"unknown coding mode", {44100, 2, 0}, {128000, 2, 4, 1, 44100}, 0},
        {"coding mode 0", {44100, 2, 0}, {128000, 2, 0, 1, 44100}, 0},
        {"zero bit rate", {44100, 2, 0}, {0, 2, 3, 1, 44100}, 0},
        {"unknown framing", {44100, 2, 0}, {128000, 2, 3, 1, 44100}, 2},
        {"HE-AAC v2 from mono", {44100, 1, 0}, {32000, 1, 6, 1, 44100}, 1},
    };
    for (const auto& c : cases) {
        // A non-null seed, so the check below proves that the refused open cleared the handle.
        HeAacEncoderHandle encoder = reinterpret_cast<HeAacEncoderHandle>(0x1);
        EXPECT_NE(HeAacEncoderOpen(&c.input, &c.config, c.framing, &encoder), 0u) << c.what;
        EXPECT_EQ(encoder, nullptr) << c.what;
    }
}

TEST(HeAacEncoderOpen, NullArgumentsAreRefusedAndCloseIgnoresNull)
{
    const HeAacInputFormat input{44100, 2, 0};
    const HeAacEncoderConfig config{128000, 2, 3, 1, 44100};
    HeAacEncoderHandle encoder = nullptr;
    // Each null pointer argument is refused on its own; after the last call there is no handle to
    // inspect.
    EXPECT_NE(HeAacEncoderOpen(nullptr, &config, 0, &encoder), 0u);
    EXPECT_EQ(encoder, nullptr);
    EXPECT_NE(HeAacEncoderOpen(&input, nullptr, 0, &encoder), 0u);
    EXPECT_EQ(encoder, nullptr);
    EXPECT_NE(HeAacEncoderOpen(&input, &config, 0, nullptr), 0u);

    // Close takes both a null pointer and a pointer to a null handle without effect.
    HeAacEncoderClose(nullptr);
    HeAacEncoderClose(&encoder);
    EXPECT_EQ(encoder, nullptr);

    uint32_t value = 0;
    uint8_t buffer[32];
    // Each query refuses a null handle.
    EXPECT_NE(HeAacEncoderGetFrameSize(nullptr, &value), 0u);
    EXPECT_NE(HeAacEncoderGetDelay(nullptr, &value), 0u);
    EXPECT_NE(HeAacEncoderGetAudioSpecificConfig(nullptr, buffer, sizeof(buffer), &value), 0u);
}

// fdk-aac lowers a bit rate beyond what the channels and rate can carry; the open succeeds.
TEST(HeAacEncoderOpen, AcceptsTooHighABitRate)
{
    // 512 kbit/s for one channel at 32 kHz is far beyond what that stream can carry, yet the open
    // returns 0.
    Opened opened = Open(HeAacCodingLc, 32000, 1, 1, HeAacFramingAdts, 512000);
    EXPECT_EQ(opened.result, 0u);
    HeAacEncoderClose(&opened.encoder);
}

// fdk-aac takes its rate as a signed number, with all bits set meaning its default rate:
// every rate beyond what it reads as a rate is its highest, never a wrapped one.
TEST(HeAacEncoderOpen, RatesBeyondAnyTheLibraryReadsAreItsHighest)
{
    // One second of deterministic stereo noise. A linear congruential step updates the state, and
    // the top 24 bits of the state divided by 2^24 give values in [-0.5, 0.5). Because the noise
    // is deterministic, two encodes at the same effective bit rate give identical bytes.
    const std::vector<float> noise = [] {
        std::vector<float> samples(44100 * 2);
        uint32_t state = 1;
        for (float& sample : samples) {
            state = state * 1664525u + 1013904223u;
            sample = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        }
        return samples;
    }();
    for (uint32_t mode : {HeAacCodingLc, HeAacCodingHe}) {
        SCOPED_TRACE(mode);
        // Returns the whole raw stream, or an empty one if the open fails, so a failed open cannot
        // match a real stream.
        auto encode = [&](uint32_t bitRate) {
            Opened opened = Open(mode, 44100, 2, 2, HeAacFramingRaw, bitRate);
            EXPECT_EQ(opened.result, 0u) << bitRate;
            if (opened.result != 0)
                return std::vector<uint8_t>();
            const auto result = heaac_test::EncodeAll(opened.encoder, noise, 2, 4096);
            HeAacEncoderClose(&opened.encoder);
            return result.stream;
        };
        // The reference stream, at a rate the library treats as its highest.
        const std::vector<uint8_t> highest = encode(99999000);
        // Far above the 13 kbit/s of a rate that wrapped around.
        EXPECT_GT(highest.size(), 200000u / 8);
        // 0x7FFFFFFF is the largest positive signed value, 0x80000000 and 4294966000 read as
        // negative, and 0xFFFFFFFF reads as -1, the default. Each must give exactly the bytes of
        // the 99999000 stream.
        for (uint32_t bitRate : {0x7FFFFFFFu, 0x80000000u, 4294966000u, 0xFFFFFFFFu})
            EXPECT_TRUE(encode(bitRate) == highest) << bitRate;
    }
}

// The expected values hold at every rate and in both framings; only the mode changes them.
TEST(HeAacEncoderOpen, ReportsFrameSizeAndDelayPerCodingMode)
{
    const struct {
        uint32_t mode, frame, delay;
    } expected[] = {
        {HeAacCodingLc, 1024, 2048},
        {HeAacCodingHe, 2048, 5058},
        {HeAacCodingHeV2, 2048, 7106},
    };
    for (const auto& e : expected)
        for (uint32_t rate : SampleRates)
            for (uint32_t framing : {HeAacFramingAdts, HeAacFramingRaw}) {
                Opened opened = Open(e.mode, rate, 2, 2, framing);
                ASSERT_EQ(opened.result, 0u);
                uint32_t frame = 0, delay = 0;
                EXPECT_EQ(HeAacEncoderGetFrameSize(opened.encoder, &frame), 0u);
                EXPECT_EQ(HeAacEncoderGetDelay(opened.encoder, &delay), 0u);
                EXPECT_EQ(frame, e.frame) << "mode " << e.mode << " rate " << rate;
                EXPECT_EQ(delay, e.delay) << "mode " << e.mode << " rate " << rate;
                HeAacEncoderClose(&opened.encoder);
            }
}

// coreObjectType equals objectType unless explicit SBR signalling names a separate core type.
struct ParsedConfig {
    uint32_t objectType, rateIndex, channelConfig;
    bool explicitSbr = false;
    uint32_t extensionRateIndex = 0, coreObjectType = 0;
};

// Reads the 5-bit object type, the 4-bit rate index and the 4-bit channel configuration. Object
// type 5 (SBR) or 29 (PS) is followed by the extension rate index and the core's object type. Then
// come three GASpecificConfig bits, which must all be zero. For example, LC at 44100 in stereo
// reads 2, 4, 2 and then 000, which is the bytes 0x12 0x10.
ParsedConfig ParseAudioSpecificConfig(const std::vector<uint8_t>& bytes)
{
    BitReader reader(bytes);
    ParsedConfig parsed{};
    parsed.objectType = reader.Read(5);
    parsed.rateIndex = reader.Read(4);
    EXPECT_NE(parsed.rateIndex, 15u);  // no explicit 24-bit rates from us
    parsed.channelConfig = reader.Read(4);
    parsed.coreObjectType = parsed.objectType;
    if (parsed.objectType == 5 || parsed.objectType == 29) {
        parsed.explicitSbr = true;
        parsed.extensionRateIndex = reader.Read(4);
        parsed.coreObjectType = reader.Read(5);
    }
    // GASpecificConfig of the AAC-LC core: frame length flag, depends on core coder, extension.
    EXPECT_EQ(reader.Read(1), 0u) << "1024-sample core frames";
    EXPECT_EQ(reader.Read(1), 0u);
    EXPECT_EQ(reader.Read(1), 0u);
    return parsed;
}

// Fills the buffer with 0xEE first. It accepts between 16 and 256 bits in whole bytes and returns
// the first bits / 8 bytes.
std::vector<uint8_t> GetConfig(HeAacEncoderHandle encoder)
{
    uint8_t buffer[32];
    std::memset(buffer, 0xEE, sizeof(buffer));
    uint32_t bits = 0;
    EXPECT_EQ(HeAacEncoderGetAudioSpecificConfig(encoder, buffer, sizeof(buffer), &bits), 0u);
    EXPECT_GE(bits, 16u);
    EXPECT_LE(bits, 8u * sizeof(buffer));
    EXPECT_EQ(bits % 8, 0u);
    return std::vector<uint8_t>(buffer, buffer + bits / 8);
}

// Raw access units (MPEG-4 files) signal SBR and PS explicitly and hierarchically; ADTS
// streams carry the AAC-LC core configuration (implicit signalling).
TEST(HeAacEncoderAudioSpecificConfig, DescribesObjectTypeRateAndChannels)
{
    // Covers both framings, all modes and rates, and mono and stereo, with the same input and
    // coded channel count.
    for (uint32_t framing : {HeAacFramingAdts, HeAacFramingRaw})
        for (uint32_t mode : CodingModes)
            for (uint32_t rate : SampleRates)
                for (uint32_t channels : {1u, 2u}) {
                    // HE-AAC v2 with one coded channel is refused at open.
                    if (mode == HeAacCodingHeV2 && channels == 1)
                        continue;
                    SCOPED_TRACE("mode " + std::to_string(mode) + " rate " + std::to_string(rate) +
                                 " channels " + std::to_string(channels) + " framing " +
                                 std::to_string(framing));
                    Opened opened = Open(mode, rate, channels, channels, framing);
                    ASSERT_EQ(opened.result, 0u);
                    const ParsedConfig parsed = ParseAudioSpecificConfig(GetConfig(opened.encoder));
                    HeAacEncoderClose(&opened.encoder);

                    // The core is AAC-LC, object type 2, in every mode and framing.
                    EXPECT_EQ(parsed.coreObjectType, 2u);
                    if (mode == HeAacCodingLc) {
                        EXPECT_EQ(parsed.objectType, 2u);
                        EXPECT_EQ(parsed.rateIndex, RateIndex(rate));
                        EXPECT_EQ(parsed.channelConfig, channels);
                        continue;
                    }
                    // SBR runs the core at half the rate.
                    EXPECT_EQ(parsed.rateIndex, RateIndex(rate / 2));
                    // Parametric stereo codes one core channel.
                    EXPECT_EQ(parsed.channelConfig, mode == HeAacCodingHeV2 ? 1u : channels);
                    // Explicit hierarchical signalling: at 44100 the core rate index is 7 (22050)
                    // and the extension index is 4 (44100).
                    if (framing == HeAacFramingRaw) {
                        EXPECT_TRUE(parsed.explicitSbr);
                        EXPECT_EQ(parsed.objectType, mode == HeAacCodingHe ? 5u : 29u);
                        EXPECT_EQ(parsed.extensionRateIndex, RateIndex(rate));
                    } else {
                        // Implicit signalling: the config describes only the LC core at half the
                        // rate.
                        EXPECT_FALSE(parsed.explicitSbr);
                        EXPECT_EQ(parsed.objectType, 2u);
                    }
                }
}

TEST(HeAacEncoderAudioSpecificConfig, RefusesTooSmallABuffer)
{
    // One byte is below the 16-bit minimum of any config, so the call must fail; bits is seeded
    // but its value is not checked.
    Opened opened = Open(HeAacCodingHe, 44100, 2, 2, HeAacFramingRaw);
    ASSERT_EQ(opened.result, 0u);
    uint8_t buffer[1] = {0x5A};
    uint32_t bits = 1234;
    EXPECT_NE(HeAacEncoderGetAudioSpecificConfig(opened.encoder, buffer, sizeof(buffer), &bits),
              0u);
    // The refused call must not have written into the buffer.
    EXPECT_EQ(buffer[0], 0x5A);
    HeAacEncoderClose(&opened.encoder);
}

TEST(HeAacEncoderVersion, NamesFdkAacInAtMost63Characters)
{
    const char* version = HeAacEncoderGetVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_LE(std::strlen(version), 63u);
    // rfind at position 0 can match only a prefix, so the text must start with "fdk-aac 2.".
    EXPECT_EQ(std::string(version).rfind("fdk-aac 2.", 0), 0u) << version;
    // Compares the pointers, so both calls must return the same storage.
    EXPECT_EQ(version, HeAacEncoderGetVersion()) << "one static text";
}

}  // namespace
