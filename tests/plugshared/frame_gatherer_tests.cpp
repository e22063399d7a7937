/*
 * Checks GatherFrames, which copies PCM pieces into a fixed frame buffer, keeps the fill level in
 * a caller-owned count across calls, and calls the encoder callback each time the frame is full.
 * The callback answers whether it succeeded and how many bytes it took; bytes it did not take move
 * to the frame's start. Gathering bundles the frame, the fill and a copy of every frame the
 * callback saw.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "frame_gatherer.h"

namespace {

// Feeds `pieces` through GatherFrames and records every full frame the encoder saw.
struct Gathering {
    explicit Gathering(uint32_t frameBytes) : frame(frameBytes) { }

    bool Feed(const std::vector<uint8_t>& pcm, uint32_t consumePerCall = 0)
    {
        return GatherFrames(
            frame.data(), static_cast<uint32_t>(frame.size()), fill, pcm.data(), pcm.size(), [&] {
                frames.emplace_back(frame.begin(), frame.end());
                // A consumePerCall of 0 means the whole frame is taken.
                const uint32_t taken = consumePerCall ? consumePerCall : frame.size();
                return FrameOutcome{true, taken};
            });
    }

    std::vector<uint8_t> frame;
    uint32_t fill = 0;
    std::vector<std::vector<uint8_t>> frames;
};

std::vector<uint8_t> Ramp(std::size_t n, uint8_t start = 0)
{
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

}  // namespace

TEST(FrameGatherer, PiecesOfAnySizeGiveWholeFramesInOrder)
{
    // 16383 bytes then 1 byte: the block completes only with the second piece.
    Gathering g(16384);
    // 40000 bytes in all; the uint8_t ramp wraps every 256 values.
    const std::vector<uint8_t> all = Ramp(16384 * 2 + 7232);
    g.Feed({all.begin(), all.begin() + 16383});
    EXPECT_TRUE(g.frames.empty());
    EXPECT_EQ(g.fill, 16383u);
    g.Feed({all.begin() + 16383, all.begin() + 16384});
    ASSERT_EQ(g.frames.size(), 1u);
    EXPECT_EQ(g.fill, 0u);
    // One piece spanning two frames and a tail.
    g.Feed({all.begin() + 16384, all.end()});
    ASSERT_EQ(g.frames.size(), 2u);
    // Of the 23616 bytes of this piece, 16384 complete frame two and 7232 wait.
    EXPECT_EQ(g.fill, 7232u);
    EXPECT_TRUE(std::equal(g.frames[0].begin(), g.frames[0].end(), all.begin()));
    EXPECT_TRUE(std::equal(g.frames[1].begin(), g.frames[1].end(), all.begin() + 16384));
}

TEST(FrameGatherer, UnconsumedTailStartsTheNextFrame)
{
    Gathering g(8);
    // Frame 0..7 is taken 6 bytes deep, so 6 and 7 move to the front (fill 2); 8..11 follow,
    // giving fill 6.
    ASSERT_TRUE(g.Feed(Ramp(12), 6));  // the encoder takes 6 of every 8
    // frame 1: 0..7 (tail 6,7 kept), frame 2: 6..11 + ... not yet full
    ASSERT_EQ(g.frames.size(), 1u);
    EXPECT_EQ(g.fill, 6u);
    EXPECT_EQ(g.frame[0], 6);
    EXPECT_EQ(g.frame[5], 11);
}

TEST(FrameGatherer, FailureStopsAndReportsFalse)
{
    std::vector<uint8_t> frame(4);
    uint32_t fill = 0;
    int calls = 0;
    const std::vector<uint8_t> pcm = Ramp(12);
    // The callback fails on the first frame, so the remaining 8 bytes never reach it, and the call
    // answers false.
    EXPECT_FALSE(GatherFrames(frame.data(), 4, fill, pcm.data(), pcm.size(), [&] {
        ++calls;
        return FrameOutcome{false, 0};
    }));
    EXPECT_EQ(calls, 1);
}

TEST(FrameGatherer, EncoderThatTakesNothingCannotStallTheStream)
{
    std::vector<uint8_t> frame(4);
    uint32_t fill = 0;
    int calls = 0;
    const std::vector<uint8_t> pcm = Ramp(10);
    // Ten bytes in frames of 4: two calls and a fill of 2, the counts of frames taken whole,
    // although the callback reports taking nothing.
    EXPECT_TRUE(GatherFrames(frame.data(), 4, fill, pcm.data(), pcm.size(), [&] {
        ++calls;
        return FrameOutcome{true, 0};
    }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(fill, 2u);
}
