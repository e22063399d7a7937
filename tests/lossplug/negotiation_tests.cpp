// The settings record's defaults, the rate tables and the input-format negotiation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstdint>
#include <iterator>
#include <vector>

#include "alac_bit_rate.h"
#include "lossless_format.h"

namespace {

struct Answer {
    unsigned long sampleFormat, channels, sampleRate, bits;
};

Answer Negotiate(uint32_t storedRate, unsigned long proposal, unsigned long proposedChannels = 2)
{
    LosslessFormat format;
    FillDefaultLosslessFormat(&format);
    format.sampleRate = storedRate;
    Answer a{99, proposedChannels, proposal, 99};
    NegotiateLosslessInputFormat(&format, &a.sampleFormat, &a.channels, &a.sampleRate, &a.bits);
    return a;
}

}  // namespace

TEST(LosslessFormatRecord, DefaultsAreTwentyBytesVersionTwoStereo16BitAutomaticRate)
{
    LosslessFormat format{1, 1, 1, 1, 1};
    FillDefaultLosslessFormat(&format);
    const uint32_t expected[5] = {20, 2, 2, 0, 16};
    uint32_t words[5];
    static_assert(sizeof words == sizeof format);
    memcpy(words, &format, sizeof words);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(words[i], expected[i]) << "word " << i;
}

TEST(LosslessRateTables, DescendingAndFamiliesAreSubsetsOfTheGeneralTable)
{
    auto descending = [](auto& table) {
        return std::is_sorted(std::begin(table), std::end(table), std::greater<uint32_t>());
    };
    EXPECT_TRUE(descending(LosslessSampleRates));
    EXPECT_TRUE(descending(LosslessRateFamily8000));
    EXPECT_TRUE(descending(LosslessRateFamily11025));
    for (uint32_t rate : LosslessRateFamily8000)
        EXPECT_NE(std::find(std::begin(LosslessSampleRates), std::end(LosslessSampleRates), rate),
                  std::end(LosslessSampleRates));
    for (uint32_t rate : LosslessRateFamily11025)
        EXPECT_NE(std::find(std::begin(LosslessSampleRates), std::end(LosslessSampleRates), rate),
                  std::end(LosslessSampleRates));
}

TEST(LosslessNegotiation, AnswersTheRateTableWithIntegerStereo16Bit)
{
    struct Case {
        unsigned long proposal, answer;
    };
    const Case cases[] = {
        // listed rates stay
        {96000, 96000},
        {48000, 48000},
        {44100, 44100},
        {32000, 32000},
        {24000, 24000},
        {22050, 22050},
        {16000, 16000},
        // multiples of 8000 fall within their family
        {192000, 96000},
        {88000, 48000},
        {64000, 48000},
        {56000, 48000},
        {72000, 48000},
        {40000, 32000},
        // multiples of 11025 fall within theirs (88200 is not lowered to 48000)
        {88200, 44100},
        {176400, 44100},
        {66150, 44100},
        {33075, 22050},
        // everything else: the largest listed rate below
        {100000, 96000},
        {50000, 48000},
        {45000, 44100},
        {24001, 24000},
        {23000, 22050},
        {20000, 16000},
        // below every rate that applies
        {12000, 44100},
        {11025, 44100},
        {8000, 44100},
        {0, 44100},
        // the largest proposal the host can make
        {0xFFFFFFFFul, 96000},
    };
    for (const Case& c : cases) {
        for (unsigned long proposedChannels : {1ul, 2ul, 6ul}) {
            const Answer a = Negotiate(0, c.proposal, proposedChannels);
            EXPECT_EQ(a.sampleRate, c.answer) << "proposal " << c.proposal;
            EXPECT_EQ(a.sampleFormat, 0u);
            EXPECT_EQ(a.channels, 2u) << "proposed channels " << proposedChannels;
            EXPECT_EQ(a.bits, 16u);
        }
    }
}

TEST(LosslessNegotiation, StoredRateOverridesEveryProposalUnchanged)
{
    EXPECT_EQ(Negotiate(22050, 44100).sampleRate, 22050u);  // even over a listed proposal
    EXPECT_EQ(Negotiate(12345, 44100).sampleRate, 12345u);  // even one no panel offers
    EXPECT_EQ(Negotiate(96000, 8000).sampleRate, 96000u);
    const Answer a = Negotiate(12345, 0, 1);
    EXPECT_EQ(a.channels, 2u);
    EXPECT_EQ(a.bits, 16u);
    EXPECT_EQ(a.sampleFormat, 0u);
}

TEST(LosslessNegotiation, ReadsOnlyTheStoredRate)
{
    // A record of another layout or version still gives its rate word.
    const uint32_t foreign[5] = {7, 200, 6, 32000, 24};
    Answer a{0, 0, 44100, 0};
    NegotiateLosslessInputFormat(foreign, &a.sampleFormat, &a.channels, &a.sampleRate, &a.bits);
    EXPECT_EQ(a.sampleRate, 32000u);
    EXPECT_EQ(a.channels, 2u);
    EXPECT_EQ(a.bits, 16u);
    // No record at all: the rate derived from the proposal.
    a = Answer{0, 0, 88200, 0};
    NegotiateLosslessInputFormat(nullptr, &a.sampleFormat, &a.channels, &a.sampleRate, &a.bits);
    EXPECT_EQ(a.sampleRate, 44100u);
}

TEST(AlacAverageBitRate, MeasuredFromInputTimeAndOutputBytes)
{
    // 10 s of 44100 Hz stereo 16-bit PCM encoded into 1000000 bytes.
    EXPECT_EQ(AlacAverageBitRate(1764000, 1000000, 176400), 800000u);
    EXPECT_EQ(AlacAverageBitRate(1764000, 1000001, 176400), 800000u);  // 800000.8 truncates
    uint8_t field[4];
    StoreBigEndian32(field, AlacAverageBitRate(1764000, 1000000, 176400));
    const uint8_t expected[4] = {0x00, 0x0C, 0x35, 0x00};
    EXPECT_EQ(0, memcmp(field, expected, 4));
    // No PCM: 0 rather than the quotient 0/0.
    EXPECT_EQ(AlacAverageBitRate(0, 0, 176400), 0u);
    // Lengths beyond 32 bits are counted whole.
    EXPECT_EQ(AlacAverageBitRate(176400ull * 100000, 100000ull * 100000, 176400), 800000u);
}
