/*
 * Eight threads each open, feed, set metadata, read back and close a handle twenty times, with
 * values that differ by thread and round. Afterwards every box must hold only its own thread's
 * values, and no handle value may have been handed out twice across all opens. Each thread writes
 * only its own slot of handlesSeen and failures, both sized before the threads start, so they need
 * no lock.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "dp4pcmeta/dp4pcmeta.h"

namespace {

// Big-endian read matching the box's 32-bit fields.
uint32_t ReadU32(const uint8_t* at)
{
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// Several encodes at once, each with its own handle: every box counts only its own units.
TEST(Dp4pcmetaConcurrency, HandlesOnManyThreadsStayIndependent)
{
    constexpr int ThreadCount = 8;
    constexpr int RoundCount = 20;
    std::vector<std::vector<int>> handlesSeen(ThreadCount);
    std::vector<int> failures(ThreadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([t, &handlesSeen, &failures] {
            const std::vector<uint8_t> unit(64, static_cast<uint8_t>(t));
            for (int round = 0; round < RoundCount; ++round) {
                int handle = 0;
                const std::string application = "thread " + std::to_string(t);
                if (DP4PCMETA_Open(&handle, application.c_str()) != DP4PCMETA_OK) {
                    ++failures[t];
                    continue;
                }
                handlesSeen[t].push_back(handle);
                // Unit count and unit size both depend on t: thread 3 feeds 53 units of 4 bytes,
                // 212 bytes in all.
                const int units = 50 + t;
                for (int i = 0; i < units; ++i)
                    if (DP4PCMETA_FeedFrame(handle, unit.data(), t + 1) != DP4PCMETA_OK)
                        ++failures[t];
                const HeAacEncoderConfig config{32000u + t, 2, HeAacCodingHe, 0, 44100};
                const PulseMetadata metadata{static_cast<uint32_t>(round), 0.0f, 1.0f, 0, 0};
                if (DP4PCMETA_SetMetadata(handle, &config, &metadata, "v") != DP4PCMETA_OK)
                    ++failures[t];
                uint8_t box[4096];
                int size = 0;
                if (DP4PCMETA_GetUdtaUuidAtom(handle, box, sizeof(box), &size) != DP4PCMETA_OK) {
                    ++failures[t];
                } else {
                    // Offsets follow the box layout: 25 bit rate, 45 delay (set to the round), 57
                    // unit count, 65 the low word of the 64-bit byte total.
                    if (ReadU32(box + 25) != 32000u + t)
                        ++failures[t];
                    if (ReadU32(box + 45) != static_cast<uint32_t>(round))
                        ++failures[t];
                    if (ReadU32(box + 57) != static_cast<uint32_t>(units))
                        ++failures[t];
                    if (ReadU32(box + 65) != static_cast<uint32_t>(units * (t + 1)))
                        ++failures[t];
                    // Byte 69 is the application text's length, and its characters start at 70.
                    if (std::string(reinterpret_cast<char*>(box + 70), box[69]) != application)
                        ++failures[t];
                }
                if (DP4PCMETA_Close(&handle) != DP4PCMETA_OK || handle != 0)
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < ThreadCount; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    std::set<int> all;
    size_t count = 0;
    for (const auto& seen : handlesSeen) {
        all.insert(seen.begin(), seen.end());
        count += seen.size();
    }
    // Handles of closed rounds are in the set too, so equal sizes mean no value came back even
    // after its handle closed.
    EXPECT_EQ(all.size(), count) << "no handle was handed out twice";
}

}  // namespace
