// Raw access units with their AudioSpecificConfig, as an MPEG-4 file carries them, read
// back by fdk-aac's decoder.
#include <gtest/gtest.h>

#include <fdk-aac/aacdecoder_lib.h>

#include <cmath>
#include <string>
#include <vector>

#include "heaac/heaac_encoder.h"
#include "heaac_test_support.h"

namespace {

using heaac_test::BestCorrelation;
using heaac_test::EncodeAll;
using heaac_test::Sine;

// One raw-framing case: the coding mode, the sample rate, and the channel count used for both
// input and coding.
struct RawCase {
    uint32_t mode, rate, channels;
};

// The stream facts come from the last frame that decoded. errors counts each unit that failed to
// fill completely or failed to decode.
struct Decoded {
    std::vector<INT_PCM> pcm;
    int channels = 0, sampleRate = 0, errors = 0;
    uint32_t decoderDelay = 0;
    int coreChannels = 0;
    AUDIO_OBJECT_TYPE aot = AOT_NONE, extAot = AOT_NONE;
};

// Opens fdk-aac's decoder for raw MPEG-4 access units with one layer and gives it the
// AudioSpecificConfig. It then fills and decodes each unit in turn, stepping through the stream by
// unitSizes, and appends each frame's interleaved PCM.
Decoded DecodeRaw(const std::vector<uint8_t>& config, const heaac_test::EncodeResult& stream)
{
    Decoded decoded;
    HANDLE_AACDECODER decoder = aacDecoder_Open(TT_MP4_RAW, 1);
    UCHAR* configBuffer[] = {const_cast<UCHAR*>(config.data())};
    UINT configSize[] = {static_cast<UINT>(config.size())};
    EXPECT_EQ(aacDecoder_ConfigRaw(decoder, configBuffer, configSize), AAC_DEC_OK);
    // Room for 8 channels of 2048 samples, the larger frame size here.
    std::vector<INT_PCM> frame(8 * 2048);
    size_t offset = 0;
    for (uint32_t size : stream.unitSizes) {
        UCHAR* unit[] = {const_cast<UCHAR*>(stream.stream.data() + offset)};
        UINT unitSize[] = {size};
        UINT left = size;
        offset += size;
        // The unit must be taken whole, with nothing left unconsumed. A failure is counted, but
        // decoding is still tried.
        if (aacDecoder_Fill(decoder, unit, unitSize, &left) != AAC_DEC_OK || left != 0)
            ++decoded.errors;
        if (aacDecoder_DecodeFrame(decoder, frame.data(), static_cast<INT>(frame.size()), 0) !=
            AAC_DEC_OK) {
            ++decoded.errors;
            // A failed frame adds no samples and keeps the stream facts from the previous frame.
            continue;
        }
        const CStreamInfo* info = aacDecoder_GetStreamInfo(decoder);
        decoded.channels = info->numChannels;
        decoded.sampleRate = info->sampleRate;
        decoded.aot = info->aot;
        decoded.extAot = info->extAot;
        decoded.decoderDelay = info->outputDelay;
        decoded.coreChannels = info->aacNumChannels;
        // frameSize samples per channel, interleaved, which makes frameSize * numChannels values.
        decoded.pcm.insert(decoded.pcm.end(), frame.begin(),
                           frame.begin() + info->frameSize * info->numChannels);
    }
    aacDecoder_Close(decoder);
    return decoded;
}

TEST(HeAacEncoderRawUnits, DecodeWithTheirAudioSpecificConfig)
{
    // Mixes modes, rates, mono and stereo; HE-AAC v2 appears only in stereo.
    const RawCase cases[] = {
        {HeAacCodingLc, 44100, 2}, {HeAacCodingLc, 32000, 1},   {HeAacCodingHe, 48000, 2},
        {HeAacCodingHe, 44100, 1}, {HeAacCodingHeV2, 32000, 2}, {HeAacCodingHeV2, 44100, 2},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " rate " + std::to_string(c.rate) +
                     " channels " + std::to_string(c.channels));
        const HeAacInputFormat input{c.rate, c.channels, 0};
        // LC gets 64 kbit/s per channel, e.g. 128000 for stereo.
        const uint32_t bitRate = c.mode == HeAacCodingLc   ? 64000 * c.channels
                                 : c.mode == HeAacCodingHe ? 48000
                                                           : 32000;
        const HeAacEncoderConfig config{bitRate, c.channels, c.mode, 1, c.rate};
        HeAacEncoderHandle encoder = nullptr;
        ASSERT_EQ(HeAacEncoderOpen(&input, &config, HeAacFramingRaw, &encoder), 0u);
        uint32_t frame = 0, delay = 0, bits = 0;
        uint8_t ascBuffer[32];
        HeAacEncoderGetFrameSize(encoder, &frame);
        HeAacEncoderGetDelay(encoder, &delay);
        ASSERT_EQ(HeAacEncoderGetAudioSpecificConfig(encoder, ascBuffer, sizeof(ascBuffer), &bits),
                  0u);
        const uint32_t length = c.rate / 2;
        const auto samples = Sine(c.rate, c.channels, length, 1000.0, 0.5f);
        const auto stream = EncodeAll(encoder, samples, c.channels, frame);
        HeAacEncoderClose(&encoder);

        const Decoded decoded =
            DecodeRaw(std::vector<uint8_t>(ascBuffer, ascBuffer + bits / 8), stream);
        EXPECT_EQ(decoded.errors, 0);
        EXPECT_EQ(decoded.sampleRate, static_cast<int>(c.rate));
        // A decoder able to decode PS makes two channels of every SBR stream.
        EXPECT_EQ(decoded.channels, static_cast<int>(c.mode == HeAacCodingLc ? c.channels : 2));
        EXPECT_EQ(decoded.aot, AOT_AAC_LC) << "the core";
        // fdk's decoder names SBR as the extension of HE-AAC and HE-AAC v2 alike; PS shows
        // as one coded channel decoded into two.
        EXPECT_EQ(decoded.extAot, c.mode == HeAacCodingLc ? AOT_NULL_OBJECT : AOT_SBR);
        EXPECT_EQ(decoded.coreChannels,
                  static_cast<int>(c.mode == HeAacCodingHeV2 ? 1 : c.channels));
        // Guards the division below against a stream that never decoded.
        ASSERT_GT(decoded.channels, 0);
        const uint64_t decodedLength = decoded.pcm.size() / decoded.channels;
        // The decoded length must lie within one frame of the input length plus the encoder delay.
        // For HE at 48000, 24000 + 5058 = 29058 and the frame is 2048, so 27010 to 31106 samples
        // pass.
        EXPECT_GE(decodedLength + frame, uint64_t{length} + delay);
        EXPECT_LE(decodedLength, uint64_t{length} + delay + frame);

        // The sine comes back, delayed by the encoder's and the decoder's delay.
        std::vector<float> reference(length), output(decoded.pcm.size());
        for (uint32_t i = 0; i < length; ++i)
            reference[i] = samples[size_t{i} * c.channels];
        for (size_t i = 0; i < output.size(); ++i)
            output[i] = decoded.pcm[i] / 32768.0f;
        // For the 1000 Hz sine, 44100 / 1000 is 44 in integer division, and adding one gives 45.
        const uint32_t period = c.rate / 1000 + 1;
        // The offset adds the decoder's outputDelay to the encoder's delay.
        EXPECT_GT(BestCorrelation(reference, output, decoded.channels, delay + decoded.decoderDelay,
                                  period),
                  0.95);
    }
}

}  // namespace
