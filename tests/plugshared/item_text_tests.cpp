/*
 * Checks the text of ReplayGain and peak items, the map from star counts to the rating byte, and
 * the encoding tool text. Gain is given two decimals and " dB" with its sign kept, even for -0.00,
 * while peak is given six decimals. Values too large or not finite give no text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mp4_rating_steps.h"
#include "track_items.h"

TEST(ItemTexts, ReplayGainAndPeakFormats)
{
    struct Case {
        float gain;
        const char* text;
    } gains[] = {{-6.53f, "-6.53 dB"}, {12.345f, "12.35 dB"}, {-0.005f, "-0.00 dB"},
                 {0.0f, "0.00 dB"},    {-7.5f, "-7.50 dB"},   {-7.345f, "-7.34 dB"}};
    char text[32];
    for (const Case& c : gains) {
        ASSERT_TRUE(FormatReplayGainText(text, c.gain));
        EXPECT_STREQ(text, c.text);
    }
    ASSERT_TRUE(FormatReplayPeakText(text, 0.988f));
    EXPECT_STREQ(text, "0.988000");
    ASSERT_TRUE(FormatReplayPeakText(text, 1.0f));
    EXPECT_STREQ(text, "1.000000");
    // Values whose text cannot fit the item buffer, and non-numbers, give no item.
    EXPECT_FALSE(FormatReplayGainText(text, 1e30f));
    EXPECT_FALSE(FormatReplayPeakText(text, INFINITY));
}

TEST(ItemTexts, RatingMapAndToolText)
{
    // Star counts above 5 all give 255.
    const unsigned char expected[] = {0, 1, 64, 128, 196, 255, 255, 255};
    for (unsigned stars = 0; stars < 8; ++stars)
        EXPECT_EQ(MP4RatingByteForStars(stars), expected[stars]) << stars;
    EXPECT_EQ(std::string(EncodingToolText()).rfind("Tolvana (", 0), 0u);
    EXPECT_EQ(std::string(EncodingToolText()).back(), ')');
}
