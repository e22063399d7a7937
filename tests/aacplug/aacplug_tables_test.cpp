// The output choices, the settings record's defaults, the rate tables, the resolution of
// Auto and the input-format negotiation, as tables of cases.
#include <gtest/gtest.h>

#include <string>

#include "aacplug_exports.h"
#include "drivers_and_tables.h"

namespace {

// The test's expectations for one mode: its texts, whether it answers ReplayGain, and whether its
// coding is AAC-LC (false means HE-AAC).
struct DriverCase {
    int mode;
    const char16_t* description;
    const char16_t* extension;
    bool replayGain;
    bool aacLc;
};

// Odd modes are HE-AAC, and only the two Dolby Pulse modes, 4 and 5, answer ReplayGain.
const DriverCase DriverCases[] = {
    {0, u".aac (AAC)", u".aac", false, true},
    {1, u".aac (HE AAC)", u".aac", false, false},
    {2, u".m4a (AAC)", u".m4a", false, true},
    {3, u".m4a (HE AAC)", u".m4a", false, false},
    {4, u".m4a (AAC) [Dolby Pulse Mode]", u".m4a", true, true},
    {5, u".m4a (HE AAC) [Dolby Pulse Mode]", u".m4a", true, false},
    {6, u".m4b (AAC)", u".m4b", false, true},
    {7, u".m4b (HE AAC)", u".m4b", false, false},
    {8, u".mp4 (AAC)", u".mp4", false, true},
    {9, u".mp4 (HE AAC)", u".mp4", false, false},
};

TEST(AacPlugDrivers, EveryModeHasItsTextsFormatSizeAndReplayGainAnswer)
{
    for (const DriverCase& c : DriverCases) {
        SCOPED_TRACE(c.mode);
        RIPLDRIVER* driver = nullptr;
        ASSERT_TRUE(AACPLUG_Initialize(EncoderMode(c.mode), &driver));
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(std::u16string(driver->description), std::u16string(c.description));
        EXPECT_EQ(std::u16string(driver->extension), std::u16string(c.extension));
        // 20 bytes is the five 32-bit words of the settings record.
        EXPECT_EQ(AACPLUG_GetFormatSize(EncoderMode(c.mode)), 20u);
        EXPECT_EQ(AACPLUG_ReplayGain(EncoderMode(c.mode)), c.replayGain);
        // The record stays the same static one on every call.
        RIPLDRIVER* again = nullptr;
        // The same address on a second call shows the driver record is not built anew per call.
        AACPLUG_Initialize(EncoderMode(c.mode), &again);
        EXPECT_EQ(again, driver);
    }
}

TEST(AacPlugDrivers, ModesOutsideTheTenGetNoRecord)
{
    for (int mode : {-1, 10, 11, 32, 1000}) {
        SCOPED_TRACE(mode);
        // The sentinel's address proves a failed Initialize leaves the caller's pointer untouched.
        RIPLDRIVER sentinel = {};
        RIPLDRIVER* driver = &sentinel;
        EXPECT_FALSE(AACPLUG_Initialize(EncoderMode(mode), &driver));
        EXPECT_EQ(driver, &sentinel);
        EXPECT_FALSE(AACPLUG_ReplayGain(EncoderMode(mode)));
    }
}

TEST(AacPlugFormat, DefaultsFollowTheCodingOfTheMode)
{
    for (const DriverCase& c : DriverCases) {
        SCOPED_TRACE(c.mode);
        // Nonzero starting values make sure every field is overwritten and not just left as it
        // was.
        AacFormat format = {1, 2, 3, 4, 5};
        FillDefaultAacFormat(EncoderMode(c.mode), &format);
        EXPECT_EQ(format.size, 20u);
        EXPECT_EQ(format.version, 200u);
        EXPECT_EQ(format.heAac, c.aacLc ? 0u : 1u);
        EXPECT_EQ(format.bitrate, c.aacLc ? 128u : 64u);
        EXPECT_EQ(format.channelMode, uint32_t(Stereo));
    }
    // Any value of 10 or more counts as HE-AAC.
    for (int mode : {10, 12, 31, 32, 64}) {
        AacFormat format = {};
        FillDefaultAacFormat(EncoderMode(mode), &format);
        EXPECT_EQ(format.heAac, 1u) << mode;
        EXPECT_EQ(format.bitrate, 64u) << mode;
    }
}

// A rate found in the table gives its row; anything else gives 0. For example, LC 100 and HE 320
// both give 0, as does a count of 0, even for a listed rate.
TEST(AacPlugRates, FindRateIndexGivesTheRowOrZero)
{
    struct Case {
        uint32_t rate;
        bool heTable;
        uint32_t row;
    } cases[] = {
        {48, false, 0},  {128, false, 7}, {160, false, 9}, {320, false, 15},
        {100, false, 0}, {0, false, 0},   {20, true, 0},   {32, true, 3},
        {64, true, 8},   {128, true, 13}, {100, true, 0},  {320, true, 0},
    };
    for (const Case& c : cases) {
        const uint32_t row = c.heTable ? FindRateIndex(c.rate, HeAacBitrates, HeAacBitrateCount)
                                       : FindRateIndex(c.rate, AacBitrates, AacBitrateCount);
        EXPECT_EQ(row, c.row) << c.rate << (c.heTable ? " HE" : " LC");
    }
    EXPECT_EQ(FindRateIndex(128, AacBitrates, 0), 0u);
}

TEST(AacPlugRates, TablesHoldTheirRowsAndMasks)
{
    const uint32_t lcRates[] = {48,  56,  64,  72,  80,  96,  112, 128,
                                144, 160, 192, 224, 240, 256, 288, 320};
    // The masks combine Auto 1, Mono 2, Stereo 4 and Parametric Stereo 8: 7 offers Auto, Mono and
    // Stereo, 0xB swaps Stereo for Parametric Stereo, and 0xF offers all four.
    const uint32_t lcMasks[] = {2, 2, 2, 2, 2, 7, 7, 7, 7, 7, 4, 4, 4, 4, 4, 4};
    const uint32_t heRates[] = {20, 24, 28, 32, 36, 40, 48, 56, 64, 72, 80, 96, 112, 128};
    const uint32_t heMasks[] = {2, 0xB, 0xB, 0xB, 0xB, 0xF, 0xF, 7, 7, 4, 4, 4, 4, 4};
    for (uint32_t row = 0; row < AacBitrateCount; ++row) {
        EXPECT_EQ(AacBitrates[row], lcRates[row]);
        EXPECT_EQ(AacChannelModeMasks[row], lcMasks[row]);
    }
    for (uint32_t row = 0; row < HeAacBitrateCount; ++row) {
        EXPECT_EQ(HeAacBitrates[row], heRates[row]);
        EXPECT_EQ(HeAacChannelModeMasks[row], heMasks[row]);
    }
}

struct ResolveCase {
    bool he;
    uint32_t bitrate;
    uint32_t channelMode;
    uint32_t channels;
    uint32_t expected;
};

TEST(AacPlugRates, AutoResolvesByRateAndChannelCount)
{
    std::vector<ResolveCase> cases;
    // Every row of both tables with one and two channels.
    for (uint32_t rate : AacBitrates) {
        // LC rows up to 80 kbit/s have mask 2 (Mono only) and rows from 192 have mask 4 (Stereo
        // only). So Auto resolves to the only allowed mode there, and otherwise to the channel
        // count.
        const bool monoOnly = rate <= 80, stereoOnly = rate >= 192;
        cases.push_back({false, rate, Auto, 1, stereoOnly ? uint32_t(Stereo) : uint32_t(Mono)});
        cases.push_back({false, rate, Auto, 2, monoOnly ? uint32_t(Mono) : uint32_t(Stereo)});
    }
    for (uint32_t rate : HeAacBitrates) {
        uint32_t one = Mono, two = Mono;
        // In HE, 20 kbit/s is Mono for both counts, 24 to 48 give two channels Parametric Stereo,
        // 56 and 64 give plain Stereo, and 72 and up are Stereo even for one channel.
        if (rate >= 24 && rate <= 48)
            two = ParametricStereo;
        else if (rate == 56 || rate == 64)
            two = Stereo;
        else if (rate >= 72)
            one = two = Stereo;
        cases.push_back({true, rate, Auto, 1, one});
        cases.push_back({true, rate, Auto, 2, two});
    }
    // A rate in no row resolves like row 0, so 100 kbit/s gives Mono in both tables. A channel
    // count other than 1 or 2 leaves Auto as it is. Any mode other than Auto, even 77 or 0, passes
    // through unchanged.
    const ResolveCase edges[] = {
        {true, 32, Auto, 2, ParametricStereo},
        {true, 32, Auto, 1, Mono},
        {false, 128, Auto, 2, Stereo},
        {false, 128, Auto, 1, Mono},
        {false, 256, Auto, 1, Stereo},
        {true, 20, Auto, 2, Mono},
        {false, 100, Auto, 2, Mono},
        {true, 100, Auto, 2, Mono},
        {false, 128, Auto, 6, Auto},
        {true, 32, Auto, 0, Auto},
        {false, 48, Stereo, 1, Stereo},
        {true, 128, ParametricStereo, 2, ParametricStereo},
        {true, 20, Stereo, 2, Stereo},
        {false, 128, 77, 2, 77},
        {true, 64, 0, 1, 0},
    };
    cases.insert(cases.end(), std::begin(edges), std::end(edges));
    for (const ResolveCase& c : cases) {
        const uint32_t got = c.he ? ResolveAutoChannelModeHe(c.bitrate, c.channelMode, c.channels)
                                  : ResolveAutoChannelMode(c.bitrate, c.channelMode, c.channels);
        EXPECT_EQ(got, c.expected) << (c.he ? "HE " : "LC ") << c.bitrate << " kbit/s, mode "
                                   << c.channelMode << ", " << c.channels << " channels";
    }
}

TEST(AacPlugNegotiation, ChannelsFollowTheStoredChannelMode)
{
    const uint32_t modes[] = {Auto, Mono, Stereo, ParametricStereo, 0, 16};
    struct Row {
        unsigned long proposed;
        // The answers run in the order of modes: Mono always gives 1 channel, Stereo and
        // Parametric Stereo give 2, and Auto, 0 and 16 give 1 only when 1 was proposed and 2
        // otherwise.
        unsigned long answers[6];
    } rows[] = {
        {1, {1, 1, 2, 2, 1, 1}},
        {2, {2, 1, 2, 2, 2, 2}},
        {6, {2, 1, 2, 2, 2, 2}},
        {0, {2, 1, 2, 2, 2, 2}},
    };
    for (const Row& row : rows) {
        for (int m = 0; m < 6; ++m) {
            AacFormat format = {20, 200, 0, 128, modes[m]};
            // The starting values 99 for the format and the bits show that both are always written
            // as 1 and 32.
            unsigned long sampleFormat = 99, channels = row.proposed, rate = 44100, bits = 99;
            AACPLUG_GetInputFormat(EncoderMode(2), &format, &sampleFormat, &channels, &rate, &bits);
            EXPECT_EQ(channels, row.answers[m]) << row.proposed << " channels, mode " << modes[m];
            EXPECT_EQ(sampleFormat, 1u);
            EXPECT_EQ(bits, 32u);
        }
    }
}

TEST(AacPlugNegotiation, SampleRateIsOneOfThree)
{
    struct Case {
        unsigned long proposed, answer;
    } cases[] = {
        {48000, 48000},  {36000, 48000}, {64000, 48000}, {96000, 48000},
        {192000, 48000}, {32000, 32000}, {24000, 32000}, {16000, 32000},
        {8000, 32000},   {4000, 32000},  {0, 32000},     {44100, 44100},
        {22050, 44100},  {11025, 44100}, {88200, 44100}, {47999, 44100},
    };
    for (const Case& c : cases) {
        AacFormat format = {20, 200, 1, 64, Stereo};
        unsigned long sampleFormat = 0, channels = 2, rate = c.proposed, bits = 0;
        // This calls the negotiation routine directly, not the export, with HE mode 1 and a Stereo
        // record.
        NegotiateAacInputFormat(EncoderMode(1), &format, &sampleFormat, &channels, &rate, &bits);
        EXPECT_EQ(rate, c.answer) << c.proposed;
        EXPECT_EQ(sampleFormat, 1u);
        EXPECT_EQ(bits, 32u);
    }
}

TEST(AacPlugNegotiation, MissingLocationsAreLeftAlone)
{
    AacFormat format = {20, 200, 0, 128, Mono};
    unsigned long channels = 2;
    // A Mono record still sets the channel count to 1 when the other output pointers are null.
    AACPLUG_GetInputFormat(EncoderMode(0), &format, nullptr, &channels, nullptr, nullptr);
    EXPECT_EQ(channels, 1u);
    unsigned long rate = 44100;
    // Without a record, the proposed rate is left as it was.
    AACPLUG_GetInputFormat(EncoderMode(0), nullptr, nullptr, nullptr, &rate, nullptr);
    EXPECT_EQ(rate, 44100u);
}

}  // namespace
