/*
 * Checks each refusal code of the DP4PCMETA calls and that a refused call changes nothing. The
 * cases are a box asked for before metadata, a buffer too small, null or non-positive arguments,
 * handles that are closed, zero or never issued, and two open handles that must not share counts.
 * Config and Metadata are valid inputs shared by all cases, so each refused call differs from a
 * good one in a single argument.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dp4pcmeta/dp4pcmeta.h"

namespace {

const HeAacEncoderConfig Config{64000, 2, HeAacCodingHe, 0, 44100};
const PulseMetadata Metadata{5058, -6.2f, 0.988739f, 0, 0};

TEST(Dp4pcmetaErrors, BoxNeedsMetadataAndRoom)
{
    int handle = 0;
    ASSERT_EQ(DP4PCMETA_Open(&handle, "Tolvana v15.3"), DP4PCMETA_OK);
    std::vector<uint8_t> buffer(4096, 0xEE);
    int size = -1;
    EXPECT_EQ(DP4PCMETA_GetUdtaUuidAtom(handle, buffer.data(), 4096, &size), DP4PCMETA_NO_METADATA);

    ASSERT_EQ(DP4PCMETA_SetMetadata(handle, &Config, &Metadata, "v"), DP4PCMETA_OK);
    // 71 fixed bytes plus the 13-character application text and the one-character encoder text
    // "v": 85.
    const int needed = 71 + 13 + 1;
    EXPECT_EQ(DP4PCMETA_GetUdtaUuidAtom(handle, buffer.data(), needed - 1, &size),
              DP4PCMETA_BUFFER_TOO_SMALL);
    // Even when refused, size reports the bytes needed.
    EXPECT_EQ(size, needed);
    EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0xEE)) << "nothing written on failure";
    EXPECT_EQ(DP4PCMETA_GetUdtaUuidAtom(handle, buffer.data(), needed, &size), DP4PCMETA_OK);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(buffer[needed], 0xEE) << "nothing written past the box";

    EXPECT_EQ(DP4PCMETA_GetUdtaUuidAtom(handle, nullptr, 4096, &size), DP4PCMETA_INVALID_ARGUMENT);
    EXPECT_EQ(DP4PCMETA_GetUdtaUuidAtom(handle, buffer.data(), 4096, nullptr),
              DP4PCMETA_INVALID_ARGUMENT);
    // A negative capacity is an argument error, not a too-small buffer.
    EXPECT_EQ(DP4PCMETA_GetUdtaUuidAtom(handle, buffer.data(), -1, &size),
              DP4PCMETA_INVALID_ARGUMENT);
    DP4PCMETA_Close(&handle);
}

TEST(Dp4pcmetaErrors, BadArgumentsAreRefused)
{
    EXPECT_EQ(DP4PCMETA_Open(nullptr, "x"), DP4PCMETA_INVALID_ARGUMENT);
    int handle = 0;
    ASSERT_EQ(DP4PCMETA_Open(&handle, "x"), DP4PCMETA_OK);
    const uint8_t unit[4] = {};
    EXPECT_EQ(DP4PCMETA_FeedFrame(handle, nullptr, 4), DP4PCMETA_INVALID_ARGUMENT);
    // Zero and negative byte counts are refused like a null pointer.
    EXPECT_EQ(DP4PCMETA_FeedFrame(handle, unit, 0), DP4PCMETA_INVALID_ARGUMENT);
    EXPECT_EQ(DP4PCMETA_FeedFrame(handle, unit, -5), DP4PCMETA_INVALID_ARGUMENT);
    EXPECT_EQ(DP4PCMETA_SetMetadata(handle, nullptr, &Metadata, "v"), DP4PCMETA_INVALID_ARGUMENT);
    EXPECT_EQ(DP4PCMETA_SetMetadata(handle, &Config, nullptr, "v"), DP4PCMETA_INVALID_ARGUMENT);
    EXPECT_EQ(DP4PCMETA_Close(nullptr), DP4PCMETA_INVALID_ARGUMENT);

    // None of the refused calls counted or stored anything.
    ASSERT_EQ(DP4PCMETA_SetMetadata(handle, &Config, &Metadata, ""), DP4PCMETA_OK);
    uint8_t box[256];
    int size = 0;
    ASSERT_EQ(DP4PCMETA_GetUdtaUuidAtom(handle, box, sizeof(box), &size), DP4PCMETA_OK);
    // Only the low bytes of the unit count and byte total are checked, which is enough for the
    // small counts a stray feed would leave.
    EXPECT_EQ(box[60], 0) << "no access units";
    EXPECT_EQ(box[68], 0) << "no bytes";
    DP4PCMETA_Close(&handle);
}

TEST(Dp4pcmetaErrors, UnknownAndClosedHandlesAreRefused)
{
    int handle = 0;
    ASSERT_EQ(DP4PCMETA_Open(&handle, "x"), DP4PCMETA_OK);
    // Closing a copy zeroes only the copy, so handle keeps the old value to try as a stale one.
    int closed = handle;
    ASSERT_EQ(DP4PCMETA_Close(&closed), DP4PCMETA_OK);
    EXPECT_EQ(closed, 0);

    const uint8_t unit[4] = {};
    uint8_t box[256];
    int size = 0;
    for (int stale : {handle, 0, -1, 123456789}) {
        EXPECT_EQ(DP4PCMETA_FeedFrame(stale, unit, 4), DP4PCMETA_UNKNOWN_HANDLE);
        EXPECT_EQ(DP4PCMETA_SetMetadata(stale, &Config, &Metadata, "v"), DP4PCMETA_UNKNOWN_HANDLE);
        EXPECT_EQ(DP4PCMETA_GetUdtaUuidAtom(stale, box, sizeof(box), &size),
                  DP4PCMETA_UNKNOWN_HANDLE);
        // Close needs a writable int, so each value goes through a copy.
        int again = stale;
        EXPECT_EQ(DP4PCMETA_Close(&again), DP4PCMETA_UNKNOWN_HANDLE);
    }
}

TEST(Dp4pcmetaErrors, OpenHandlesAreDistinctAndIndependent)
{
    int first = 0, second = 0;
    ASSERT_EQ(DP4PCMETA_Open(&first, "a"), DP4PCMETA_OK);
    ASSERT_EQ(DP4PCMETA_Open(&second, "b"), DP4PCMETA_OK);
    EXPECT_NE(first, second);
    const uint8_t unit[10] = {};
    // Ten bytes go to first, which is then closed; second's box must count none of them and carry
    // its own text "b".
    ASSERT_EQ(DP4PCMETA_FeedFrame(first, unit, 10), DP4PCMETA_OK);
    ASSERT_EQ(DP4PCMETA_SetMetadata(first, &Config, &Metadata, ""), DP4PCMETA_OK);
    ASSERT_EQ(DP4PCMETA_SetMetadata(second, &Config, &Metadata, ""), DP4PCMETA_OK);
    ASSERT_EQ(DP4PCMETA_Close(&first), DP4PCMETA_OK);
    uint8_t box[256];
    int size = 0;
    ASSERT_EQ(DP4PCMETA_GetUdtaUuidAtom(second, box, sizeof(box), &size), DP4PCMETA_OK);
    EXPECT_EQ(box[60], 0) << "the other handle's unit is not counted here";
    EXPECT_EQ(box[70], 'b');
    DP4PCMETA_Close(&second);
}

}  // namespace
