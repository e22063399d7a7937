// Several encodes at once, as the host runs them: each instance gives the same stream
// as it does alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "heaac/heaac_encoder.h"
#include "heaac_test_support.h"

namespace {

using heaac_test::EncodeAll;
using heaac_test::Sine;

// Opens with raw framing and a bit rate by mode (128000 for LC, 64000 for HE, 32000 otherwise),
// feeds the samples in frame-sized pieces and returns the stream. A failed open returns an empty
// stream, which the lone runs reject.
std::vector<uint8_t> EncodeOnce(uint32_t mode, const std::vector<float>& samples)
{
    const HeAacInputFormat input{44100, 2, 0};
    const uint32_t bitRate = mode == HeAacCodingLc ? 128000 : mode == HeAacCodingHe ? 64000 : 32000;
    const HeAacEncoderConfig config{bitRate, 2, mode, 1, 44100};
    HeAacEncoderHandle encoder = nullptr;
    if (HeAacEncoderOpen(&input, &config, HeAacFramingRaw, &encoder) != 0)
        return {};
    uint32_t frame = 0;
    HeAacEncoderGetFrameSize(encoder, &frame);
    auto result = EncodeAll(encoder, samples, 2, frame);
    HeAacEncoderClose(&encoder);
    return result.stream;
}

TEST(HeAacEncoderConcurrency, ParallelEncodesMatchTheSameEncodeAlone)
{
    const uint32_t modes[] = {HeAacCodingLc, HeAacCodingHe, HeAacCodingHeV2};
    // One set of samples feeds every encode, so a byte difference can come only from running
    // together.
    const auto samples = Sine(44100, 2, 44100, 523.25, 0.4f);
    std::vector<std::vector<uint8_t>> alone;
    for (uint32_t mode : modes) {
        alone.push_back(EncodeOnce(mode, samples));
        ASSERT_FALSE(alone.back().empty());
    }

    constexpr int ThreadCount = 6;
    std::vector<std::vector<uint8_t>> together(ThreadCount);
    std::vector<const char*> versions(ThreadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t)
        threads.emplace_back([&, t] {
            versions[t] = HeAacEncoderGetVersion();
            together[t] = EncodeOnce(modes[t % 3], samples);
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < ThreadCount; ++t) {
        EXPECT_EQ(together[t], alone[t % 3]) << "thread " << t;
        // EXPECT_EQ on const char* compares pointers, so every thread must get the very same
        // version string.
        EXPECT_EQ(versions[t], versions[0]) << "one version text for all";
    }
}

}  // namespace
