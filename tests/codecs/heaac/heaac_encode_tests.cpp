/*
 * Exercises HeAacEncoderEncode, directly and through heaac_test::EncodeAll, whose result gives the
 * samples taken per channel, all access units and those from the drain. Encoders live in a
 * unique_ptr whose deleter calls HeAacEncoderClose, so each one closes even when an ASSERT ends a
 * test early. The cases cover sample accounting for any piece size, one frame per call at most,
 * calls after the stream's end, draining, output capacity, recovery from a refused frame, the
 * largest unit, a null handle and non-finite samples. Counts are per channel; the float buffers
 * are interleaved.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "heaac/heaac_encoder.h"
#include "heaac_test_support.h"

namespace {

using heaac_test::EncodeAll;
using heaac_test::Sine;

struct EncoderDeleter {
    // Close takes the address of a handle, so the deleter hands it its own copy of the pointer.
    void operator()(HeAacEncoder* encoder) const { HeAacEncoderClose(&encoder); }
};
using Encoder = std::unique_ptr<HeAacEncoder, EncoderDeleter>;

// Bit rate follows the mode: 128000 for LC, 64000 for HE, 32000 otherwise, with the output rate
// equal to the input rate. A failed open is only an EXPECT failure, since the function returns a
// value, and yields an empty Encoder.
Encoder OpenEncoder(uint32_t mode, uint32_t rate, uint32_t inChannels, uint32_t outChannels,
                    uint32_t framing = HeAacFramingAdts)
{
    const HeAacInputFormat input{rate, inChannels, 0};
    const uint32_t bitRate = mode == HeAacCodingLc ? 128000 : mode == HeAacCodingHe ? 64000 : 32000;
    const HeAacEncoderConfig config{bitRate, outChannels, mode, 1, rate};
    HeAacEncoderHandle encoder = nullptr;
    EXPECT_EQ(HeAacEncoderOpen(&input, &config, framing, &encoder), 0u);
    return Encoder(encoder);
}

uint32_t FrameSize(HeAacEncoderHandle encoder)
{
    // Starts at 0, which is what callers get if the call does not write it.
    uint32_t frame = 0;
    HeAacEncoderGetFrameSize(encoder, &frame);
    return frame;
}

uint32_t Delay(HeAacEncoderHandle encoder)
{
    uint32_t delay = 0;
    HeAacEncoderGetDelay(encoder, &delay);
    return delay;
}

// Whatever the piece size, every sample is taken exactly once and the stream holds
// enough access units for the input plus the delay, and not a whole frame more.
TEST(HeAacEncoderEncode, TakesEverySampleOnceWhateverThePieceSize)
{
    for (uint32_t mode : {HeAacCodingLc, HeAacCodingHe, HeAacCodingHeV2})
        for (uint32_t piece : {1u, 100u, 1023u, 1024u, 2047u, 2048u, 5000u}) {
            Encoder encoder = OpenEncoder(mode, 44100, 2, 2);
            const uint32_t frame = FrameSize(encoder.get());
            // The extra 777 keeps the input off a frame boundary.
            const uint32_t length = 3 * frame + 777;
            const auto samples = Sine(44100, 2, length, 440.0, 0.5f);
            const auto result = EncodeAll(encoder.get(), samples, 2, piece);
            SCOPED_TRACE("mode " + std::to_string(mode) + " piece " + std::to_string(piece));
            EXPECT_EQ(result.consumedPerChannel, length);
            const uint64_t covered = uint64_t{result.accessUnits} * frame;
            const uint64_t needed = uint64_t{length} + Delay(encoder.get());
            EXPECT_GE(covered, needed);
            // Example: with frame 1024 and delay 2048, length is 3849 and needed 5897, so covered
            // must lie in [5897, 6921): exactly six units, 6144 samples.
            EXPECT_LT(covered, needed + frame);
            EXPECT_GT(result.drainUnits, 0u) << "the delay is held back until the drain";
        }
}

TEST(HeAacEncoderEncode, OneCallTakesAtMostOneFrame)
{
    Encoder encoder = OpenEncoder(HeAacCodingLc, 48000, 2, 2);
    const uint32_t frame = FrameSize(encoder.get());
    const auto samples = Sine(48000, 2, 4 * frame, 1000.0, 0.5f);
    std::vector<uint8_t> output(1536);
    uint32_t consumed = 0, bytes = 0;

    // A short piece is buffered whole.
    ASSERT_EQ(HeAacEncoderEncode(encoder.get(), samples.data(), 100, &consumed, output.data(),
                                 output.size(), &bytes),
              0u);
    // A piece shorter than a frame gives no bytes yet; 100 here means 100 stereo frames.
    EXPECT_EQ(consumed, 100u);
    EXPECT_EQ(bytes, 0u);

    // Four frames on offer: one call takes at most one.
    ASSERT_EQ(HeAacEncoderEncode(encoder.get(), samples.data() + 200, 3 * frame, &consumed,
                                 output.data(), output.size(), &bytes),
              0u);
    // The second piece starts at float 200, right after the 100 stereo frames already taken; of
    // the 3 × frame offered, at most frame are taken.
    EXPECT_GT(consumed, 0u);
    EXPECT_LE(consumed, frame);
}

TEST(HeAacEncoderEncode, AnEmptyBlockAfterTheEndAnswersNothing)
{
    Encoder encoder = OpenEncoder(HeAacCodingHe, 32000, 1, 1);
    const auto samples = Sine(32000, 1, 5000, 300.0, 0.5f);
    // EncodeAll runs the stream to its end, drain included, before the empty calls.
    EncodeAll(encoder.get(), samples, 1, 2048);

    std::vector<uint8_t> output(1536);
    for (int i = 0; i < 3; ++i) {
        // Both start at 7, so the zeros show the call writes them.
        uint32_t consumed = 7, bytes = 7;
        EXPECT_EQ(HeAacEncoderEncode(encoder.get(), samples.data(), 0, &consumed, output.data(),
                                     output.size(), &bytes),
                  0u);
        EXPECT_EQ(consumed, 0u);
        EXPECT_EQ(bytes, 0u);
    }
    // Samples after the end of the stream are refused, with nothing taken.
    uint32_t consumed = 7, bytes = 7;
    EXPECT_NE(HeAacEncoderEncode(encoder.get(), samples.data(), 100, &consumed, output.data(),
                                 output.size(), &bytes),
              0u);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(bytes, 0u);
}

TEST(HeAacEncoderEncode, DrainOfAnEncoderNeverFedEnds)
{
    Encoder encoder = OpenEncoder(HeAacCodingLc, 44100, 2, 2, HeAacFramingRaw);
    const auto result = EncodeAll(encoder.get(), {}, 2, 1024);
    EXPECT_EQ(result.consumedPerChannel, 0u);
    // With no input, the drain may still give up to two access units.
    EXPECT_LE(result.accessUnits, 2u);
}

// The plug-in's drain hands over a partial last frame, then empty blocks.
TEST(HeAacEncoderEncode, PartialLastFrameIsEncodedByTheDrain)
{
    Encoder encoder = OpenEncoder(HeAacCodingLc, 44100, 1, 1);
    const auto samples = Sine(44100, 1, 1500, 440.0, 0.5f);
    std::vector<uint8_t> output(1536);
    uint32_t consumed = 0, bytes = 0;
    ASSERT_EQ(HeAacEncoderEncode(encoder.get(), samples.data(), 1024, &consumed, output.data(),
                                 output.size(), &bytes),
              0u);
    ASSERT_EQ(consumed, 1024u);
    ASSERT_EQ(HeAacEncoderEncode(encoder.get(), samples.data() + 1024, 476, &consumed,
                                 output.data(), output.size(), &bytes),
              0u);
    EXPECT_EQ(consumed, 476u);
    uint32_t units = bytes > 0 ? 1 : 0;
    // At most 16 empty calls, so a drain that never stops fails the bounds below instead of
    // hanging; the first call with no bytes ends it.
    for (int call = 0; call < 16; ++call) {
        ASSERT_EQ(HeAacEncoderEncode(encoder.get(), samples.data(), 0, &consumed, output.data(),
                                     output.size(), &bytes),
                  0u);
        if (bytes == 0)
            break;
        ++units;
    }
    // 1500 samples + 2048 delay need four 1024-sample units; the first came early or not.
    EXPECT_GE(units, 3u);
    EXPECT_LE(units, 4u);
}

TEST(HeAacEncoderEncode, NeverWritesPastTheCapacity)
{
    Encoder encoder = OpenEncoder(HeAacCodingLc, 44100, 2, 2);
    // 2 × 1024 floats are the 1024 stereo frames passed each call; srand(7) makes the noise repeat
    // run to run.
    std::vector<float> noise(2 * 1024);
    srand(7);
    for (float& s : noise)
        s = static_cast<float>(rand()) / RAND_MAX * 2.0f - 1.0f;
    // Exactly sized heap buffers, so a write beyond them is caught by the address sanitizer.
    auto small = std::make_unique<uint8_t[]>(64);
    bool refused = false;
    for (int i = 0; i < 6; ++i) {
        uint32_t consumed = 0, bytes = 0;
        const uint32_t result = HeAacEncoderEncode(encoder.get(), noise.data(), 1024, &consumed,
                                                   small.get(), 64, &bytes);
        EXPECT_LE(bytes, 64u);
        if (result != 0) {
            refused = true;
            // A refused call reports 0 bytes, not part of a unit.
            EXPECT_EQ(bytes, 0u);
        }
    }
    EXPECT_TRUE(refused) << "noise at 128 kbit/s cannot fit 64 bytes";
}

// A frame that fails to encode is dropped; the frames after it are taken whole.
TEST(HeAacEncoderEncode, FailedFrameDoesNotHoldBackTheNext)
{
    Encoder encoder = OpenEncoder(HeAacCodingLc, 44100, 2, 2);
    std::vector<float> noise(2 * 1024);
    srand(5);
    for (float& s : noise)
        s = static_cast<float>(rand()) / RAND_MAX * 2.0f - 1.0f;
    auto output = std::make_unique<uint8_t[]>(1536);
    uint32_t consumed = 0, bytes = 0;
    bool refused = false;
    // Up to six frames go into an 8-byte buffer until one is refused.
    for (int i = 0; i < 6 && !refused; ++i)
        refused = HeAacEncoderEncode(encoder.get(), noise.data(), 1024, &consumed, output.get(), 8,
                                     &bytes) != 0;
    ASSERT_TRUE(refused);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(HeAacEncoderEncode(encoder.get(), noise.data(), 1024, &consumed, output.get(),
                                     1536, &bytes),
                  0u);
        EXPECT_EQ(consumed, 1024u) << "call " << i;
    }
}

// The plug-in's 1536-byte buffer holds every access unit, even of noise at the highest
// stereo bit rate (6144 bits per channel and frame).
TEST(HeAacEncoderEncode, EveryUnitFitsThePluginsBuffer)
{
    for (uint32_t framing : {HeAacFramingAdts, HeAacFramingRaw}) {
        const HeAacInputFormat input{48000, 2, 0};
        // 576000 bit/s at 48000 Hz with 1024-sample frames is 12288 bits per frame, 6144 per
        // channel: 1536 bytes, exactly the buffer.
        const HeAacEncoderConfig config{576000, 2, HeAacCodingLc, 1, 48000};
        HeAacEncoderHandle handle = nullptr;
        ASSERT_EQ(HeAacEncoderOpen(&input, &config, framing, &handle), 0u);
        Encoder encoder(handle);
        std::vector<float> noise(2 * 1024);
        auto output = std::make_unique<uint8_t[]>(1536);
        srand(11);
        uint32_t units = 0;
        // Fresh noise for each of 200 frames, in both framings, so the ADTS header on each unit
        // must fit as well.
        for (int frame = 0; frame < 200; ++frame) {
            for (float& s : noise)
                s = static_cast<float>(rand()) / RAND_MAX * 2.0f - 1.0f;
            uint32_t consumed = 0, bytes = 0;
            ASSERT_EQ(HeAacEncoderEncode(encoder.get(), noise.data(), 1024, &consumed, output.get(),
                                         1536, &bytes),
                      0u)
                << "frame " << frame;
            EXPECT_EQ(consumed, 1024u);
            EXPECT_LE(bytes, 1536u);
            units += bytes > 0;
        }
        // One of the 200 frames may pass without a unit.
        EXPECT_GE(units, 199u);
    }
}

TEST(HeAacEncoderEncode, NullHandleStillAnswersNothing)
{
    const float sample = 0.0f;
    uint8_t output[16];
    uint32_t consumed = 5, bytes = 5;
    // Even with a null handle, consumed and bytes, preset to 5, come back as 0.
    EXPECT_NE(HeAacEncoderEncode(nullptr, &sample, 1, &consumed, output, sizeof(output), &bytes),
              0u);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(bytes, 0u);
}

// Out-of-range host samples reach fdk-aac clipped, never as errors.
TEST(HeAacEncoderEncode, ExtremeSamplesEncode)
{
    Encoder encoder = OpenEncoder(HeAacCodingHe, 48000, 2, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {1.0f, -1.0f, 4.0f, -4.0f, 1e9f, nan, inf, -inf};
    std::vector<float> samples;
    // Interleaving eight values gives the left channel 1, 4, 1e9 and +inf and the right -1, -4,
    // NaN and -inf, over 4096 stereo frames.
    for (int i = 0; i < 4 * 2048; ++i)
        samples.push_back(values[i % 8]);
    const auto result = EncodeAll(encoder.get(), samples, 2, 2048);
    EXPECT_EQ(result.consumedPerChannel, 2u * 2048u);
    EXPECT_GT(result.accessUnits, 0u);
}

}  // namespace
