/*
 * Tests of the tag object through its C functions: values of four kinds (dword, text, float, byte
 * string) are stored under keys, read back, replaced and copied. Each test wraps a tag object in
 * testcommon::TagObject and hands its get() pointer to the ID3Helper calls. Byte strings read with
 * ID3Helper_GetBinary are released with ID3Helper_FreeBinary, and they are checked to outlive the
 * object they came from. ReplayGain_RoundAndLimit is checked for rounding to hundredths, clamping
 * to ±51 and turning NaN into 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "common/tag_object.h"
#include "large_cover.h"
#include "riplbase.h"

TEST(TagObject, AbsentKeysAnswerTheirNothing)
{
    testcommon::TagObject tags;
    EXPECT_EQ(ID3Helper_GetDword(tags.get(), "Number"), 0u);
    EXPECT_EQ(ID3Helper_GetStr(tags.get(), "UTF8_Title"), nullptr);
    EXPECT_TRUE(ID3Helper_IsNaN(ID3Helper_GetFloat(tags.get(), "TrackGain")));
    // The size starts at 77 so the test can see that reading a missing byte string leaves the
    // caller's size untouched.
    uint32_t size = 77;
    EXPECT_EQ(ID3Helper_GetBinary(tags.get(), "Cover_Art", &size), nullptr);
    EXPECT_EQ(size, 77u);
}

TEST(TagObject, ValuesOfEachKindAndReplacement)
{
    testcommon::TagObject tags;
    // Each Set call reports success with true; every key here holds one kind at first.
    ASSERT_TRUE(ID3Helper_SetDword(tags.get(), "Number", 7));
    ASSERT_TRUE(ID3Helper_SetStr(tags.get(), "UTF8_Title", "Grüße"));
    ASSERT_TRUE(ID3Helper_SetStr(tags.get(), "UTF8_Comment", ""));
    ASSERT_TRUE(ID3Helper_SetFloat(tags.get(), "TrackGain", -6.53f));
    const uint8_t cover[] = {0xFF, 0xD8, 0xFF, 0xE0};
    ASSERT_TRUE(ID3Helper_SetBinary(tags.get(), "Cover_Art", cover, sizeof cover));

    EXPECT_EQ(ID3Helper_GetDword(tags.get(), "Number"), 7u);
    EXPECT_STREQ(ID3Helper_GetStr(tags.get(), "UTF8_Title"), "Grüße");
    // An empty text is a text, not an absent one.
    ASSERT_NE(ID3Helper_GetStr(tags.get(), "UTF8_Comment"), nullptr);
    EXPECT_STREQ(ID3Helper_GetStr(tags.get(), "UTF8_Comment"), "");
    EXPECT_FLOAT_EQ(ID3Helper_GetFloat(tags.get(), "TrackGain"), -6.53f);
    // A key read with another kind's accessor is absent for that accessor.
    EXPECT_EQ(ID3Helper_GetStr(tags.get(), "Number"), nullptr);
    EXPECT_EQ(ID3Helper_GetDword(tags.get(), "UTF8_Title"), 0u);

    uint32_t size = 0;
    uint8_t* data = ID3Helper_GetBinary(tags.get(), "Cover_Art", &size);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, sizeof cover);
    EXPECT_EQ(std::memcmp(data, cover, sizeof cover), 0);
    ID3Helper_FreeBinary(data);

    // Storing text under a key that held a dword replaces the value outright, so the dword
    // accessor then answers 0, as it does for an absent key.
    ASSERT_TRUE(ID3Helper_SetStr(tags.get(), "Number", "seven"));
    EXPECT_EQ(ID3Helper_GetDword(tags.get(), "Number"), 0u);
    EXPECT_STREQ(ID3Helper_GetStr(tags.get(), "Number"), "seven");
}

TEST(TagObject, EmptyBinaryHasSizeZeroAndOwnsNothing)
{
    testcommon::TagObject tags;
    // A null pointer with size zero is accepted as an empty byte string.
    ASSERT_TRUE(ID3Helper_SetBinary(tags.get(), "Cover_Art", nullptr, 0));
    uint32_t size = 5;
    uint8_t* data = ID3Helper_GetBinary(tags.get(), "Cover_Art", &size);
    // Unlike an absent key, an empty byte string is read back as a non-null pointer, so null still
    // means absent.
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    ID3Helper_FreeBinary(data);  // harmless; under ASan neither a leak nor a bad free
}

TEST(TagObject, CopyOutlivesTheOriginal)
{
    std::optional<testcommon::TagObject> original(std::in_place);
    ID3Helper_SetStr(original->get(), "UTF8_Album", "Blue");
    ID3Helper_SetDword(original->get(), "ID3V1_Enable", 1);
    testcommon::TagObject copy(ID3Helper_Copy(original->get()));
    ASSERT_NE(copy.get(), nullptr);
    // The original is changed after copying, so reading "Blue" below shows the copy does not
    // follow the original's later changes.
    ID3Helper_SetStr(original->get(), "UTF8_Album", "Red");
    original.reset();
    EXPECT_STREQ(ID3Helper_GetStr(copy.get(), "UTF8_Album"), "Blue");
    EXPECT_EQ(ID3Helper_GetDword(copy.get(), "ID3V1_Enable"), 1u);
    // Copying a null object gives null rather than an empty object.
    EXPECT_EQ(ID3Helper_Copy(nullptr), nullptr);
}

// The bytes a caller holds stay as they were until it releases them, whatever becomes of
// the tag object meanwhile (AddressSanitizer checks that nothing freed is read).
TEST(TagObjectBinary, OutlivesItsTagObjectAndItsReplacement)
{
    const std::vector<uint8_t> cover = LargeCover();
    std::optional<testcommon::TagObject> tags(std::in_place);
    tags->Binary("Cover_Art", cover);
    uint32_t size = 0;
    // This pointer is kept across the replacement and the destruction below and is only compared
    // at the end.
    uint8_t* first = ID3Helper_GetBinary(tags->get(), "Cover_Art", &size);
    ASSERT_NE(first, nullptr);
    testcommon::TagObject copy(ID3Helper_Copy(tags->get()));
    ASSERT_NE(copy.get(), nullptr);

    const uint8_t other[] = {1, 2, 3};
    // The replacement must leave both the held pointer first and the copy's value as they were.
    ASSERT_TRUE(ID3Helper_SetBinary(tags->get(), "Cover_Art", other, sizeof other));
    uint32_t otherSize = 0;
    uint8_t* second = ID3Helper_GetBinary(tags->get(), "Cover_Art", &otherSize);
    ASSERT_EQ(otherSize, sizeof other);
    EXPECT_EQ(std::memcmp(second, other, sizeof other), 0);
    tags.reset();
    EXPECT_EQ(std::memcmp(second, other, sizeof other), 0);
    ID3Helper_FreeBinary(second);

    EXPECT_EQ(std::memcmp(first, cover.data(), cover.size()), 0);
    ID3Helper_FreeBinary(first);
    // The copy still holds the value it was made with.
    uint8_t* fromCopy = ID3Helper_GetBinary(copy.get(), "Cover_Art", &size);
    ASSERT_EQ(size, cover.size());
    EXPECT_EQ(std::memcmp(fromCopy, cover.data(), cover.size()), 0);
    ID3Helper_FreeBinary(fromCopy);
    // Releasing null is accepted without effect.
    ID3Helper_FreeBinary(nullptr);
}

TEST(ReplayGainRounding, RoundsToHundredthsAndLimits)
{
    struct Case {
        float in;
        float out;
    } cases[] = {
        {-7.345f, -7.34f}, {-7.5f, -7.5f},    {3.14159f, 3.14f}, {0.004f, 0.0f},
        {80.0f, 51.0f},    {-200.0f, -51.0f}, {51.0f, 51.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ReplayGain_RoundAndLimit(c.in), c.out) << c.in;
    // NaN has no gain to round, so it gives 0 rather than a clamped value.
    EXPECT_EQ(ReplayGain_RoundAndLimit(std::nanf("")), 0.0f);
}
