/*
 * Checks the bytes of the box the DP4PCMETA calls build for a handle opened with an application
 * text, fed access units and given encoder configuration and metadata. The box has a 24-byte
 * header (size, 'uuid', 16-byte extended type), a version byte at 24, nine big-endian 32-bit
 * fields from 25 to 60 ending with the unit count at 57, a 64-bit byte total at 61, and two texts
 * from 69, each led by a one-byte length. With both texts empty it is 71 bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dp4pcmeta/dp4pcmeta.h"

namespace {

// Filled with 0xEE so untouched bytes stand out, then cut to the reported size; a negative size
// gives an empty vector.
std::vector<uint8_t> GetBox(int handle)
{
    std::vector<uint8_t> buffer(4096, 0xEE);
    int size = -1;
    EXPECT_EQ(
        DP4PCMETA_GetUdtaUuidAtom(handle, buffer.data(), static_cast<int>(buffer.size()), &size),
        DP4PCMETA_OK);
    EXPECT_GE(size, 24);
    buffer.resize(size > 0 ? size : 0);
    return buffer;
}

// One Dolby Pulse encode as the plug-in runs it, and the box it ends with.
TEST(Dp4pcmetaBox, LaysOutAKnownEncodeByteForByte)
{
    int handle = 0;
    ASSERT_EQ(DP4PCMETA_Open(&handle, "Tolvana v15.3"), DP4PCMETA_OK);
    ASSERT_NE(handle, 0);
    const std::vector<uint8_t> unit(300, 0x21);
    // 100 + 200 + 5 = 305 bytes over three units, stored below as 0x131.
    for (int bytes : {100, 200, 5})
        ASSERT_EQ(DP4PCMETA_FeedFrame(handle, unit.data(), bytes), DP4PCMETA_OK);
    const HeAacEncoderConfig config{64000, 2, HeAacCodingHe, 0, 44100};
    const PulseMetadata metadata{5058, -7.5f, 0.5f, 0, 0};
    ASSERT_EQ(DP4PCMETA_SetMetadata(handle, &config, &metadata, "fdk-aac 2.0.2"), DP4PCMETA_OK);

    // 97 is 71 plus the two 13-character texts.
    const std::vector<uint8_t> expected = {
        0x00, 0x00, 0x00, 0x61,                                                  // size 97
        'u',  'u',  'i',  'd',  0xa9, 0x9b, 0x38, 0x8e, 0x06, 0x94, 0x4f, 0xcd,  // extended type
        0xa9, 0xd6, 0xb0, 0xff, 0x5f, 0x1f, 0x77, 0xbc,
        0x01,                                            // payload version
        0x00, 0x00, 0xfa, 0x00,                          // 64000 bit/s
        0x00, 0x00, 0x00, 0x02,                          // two channels
        0x00, 0x00, 0x00, 0x05,                          // HE-AAC
        0x00, 0x00, 0x00, 0x00,                          // Dolby Pulse mode
        0x00, 0x00, 0xac, 0x44,                          // 44100 Hz
        0x00, 0x00, 0x13, 0xc2,                          // delay 5058
        0xc0, 0xf0, 0x00, 0x00,                          // -7.5 dB
        0x3f, 0x00, 0x00, 0x00,                          // peak 0.5
        0x00, 0x00, 0x00, 0x03,                          // three access units
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x31,  // 305 bytes
        13,   'T',  'o',  'l',  'v',  'a',  'n',  'a',  ' ',  'v',  '1',  '5',  '.', '3',
        13,   'f',  'd',  'k',  '-',  'a',  'a',  'c',  ' ',  '2',  '.',  '0',  '.', '2',
    };
    EXPECT_EQ(GetBox(handle), expected);
    ASSERT_EQ(DP4PCMETA_Close(&handle), DP4PCMETA_OK);
    EXPECT_EQ(handle, 0);
}

TEST(Dp4pcmetaBox, NothingFedAndNoTextsGiveTheSmallestBox)
{
    int handle = 0;
    ASSERT_EQ(DP4PCMETA_Open(&handle, nullptr), DP4PCMETA_OK);
    const HeAacEncoderConfig config{128000, 1, HeAacCodingLc, 1, 48000};
    const PulseMetadata metadata{2048, 0.0f, 1.0f, 7, 9};
    ASSERT_EQ(DP4PCMETA_SetMetadata(handle, &config, &metadata, nullptr), DP4PCMETA_OK);
    const auto box = GetBox(handle);
    ASSERT_EQ(box.size(), 71u);
    EXPECT_EQ(box[3], 71);
    // The last 14 bytes: 4 for the unit count, 8 for the byte total, and a zero length for each
    // null text.
    EXPECT_EQ(std::vector<uint8_t>(box.begin() + 57, box.end()), std::vector<uint8_t>(14, 0))
        << "no units, no bytes, two empty texts";
    DP4PCMETA_Close(&handle);
}

TEST(Dp4pcmetaBox, LaterMetadataReplacesEarlierAndLongTextsAreCut)
{
    int handle = 0;
    const std::string longText(300, 'x');
    ASSERT_EQ(DP4PCMETA_Open(&handle, longText.c_str()), DP4PCMETA_OK);
    const HeAacEncoderConfig first{64000, 2, HeAacCodingHe, 0, 44100};
    const HeAacEncoderConfig second{32000, 2, HeAacCodingHeV2, 0, 32000};
    const PulseMetadata metadata{7106, -3.25f, 0.75f, 0, 0};
    ASSERT_EQ(DP4PCMETA_SetMetadata(handle, &first, &metadata, "first"), DP4PCMETA_OK);
    // The second call replaces the first: byte 36, the low byte of the coding field, holds the
    // second coding.
    ASSERT_EQ(DP4PCMETA_SetMetadata(handle, &second, &metadata, "second"), DP4PCMETA_OK);
    const auto box = GetBox(handle);
    // The 300-character application text is stored as 255 characters, the most one length byte can
    // give: 71 + 255 + 6 = 332.
    ASSERT_EQ(box.size(), 71u + 255u + 6u);
    EXPECT_EQ(box[36], HeAacCodingHeV2);
    EXPECT_EQ(box[69], 255);
    EXPECT_EQ(box[70 + 255], 6);
    EXPECT_EQ(std::string(box.end() - 6, box.end()), "second");
    DP4PCMETA_Close(&handle);
}

}  // namespace
