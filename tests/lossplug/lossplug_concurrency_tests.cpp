// Encodes on different handles may run on different threads at once: the plug-in keeps
// no state shared between encodes.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/ffmpeg_judge.h"
#include "lossplug_test_support.h"

using namespace lossplug_test;
namespace fs = std::filesystem;

// Four encodes run at once, each with different input. Each output must decode back to exactly its
// own PCM, which would fail if encodes shared state.
TEST(LossplugConcurrency, EncodesOnSeparateThreadsStayApart)
{
    testcommon::TempFolder folder;
    constexpr int Encodes = 4;
    std::vector<std::vector<uint8_t>> pcm;
    for (int i = 0; i < Encodes; ++i)
        pcm.push_back(MusicLikePcm(20000 + 1234 * size_t(i), uint32_t(40 + i)));
    std::vector<EncodeOutcome> outcomes(Encodes);
    std::vector<std::thread> threads;
    for (int i = 0; i < Encodes; ++i) {
        // i is captured by value so each thread keeps its own index. outcomes is sized in advance,
        // so each thread writes its own element.
        threads.emplace_back([&, i] {
            outcomes[size_t(i)] = RunEncode(folder.path() / ("track" + std::to_string(i)),
                                            pcm[size_t(i)], {3001 + size_t(i)}, nullptr);
        });
    }
    // Every thread is joined before any outcome is read.
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < Encodes; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[size_t(i)].open, 0);
        EXPECT_EQ(outcomes[size_t(i)].deinit, 0);
        const testcommon::DecodeReport decoded =
            testcommon::Decode(folder.path() / ("track" + std::to_string(i) + ".m4a"), "s16le");
        ASSERT_EQ(decoded.status, 0);
        // An exact match of decoded s16le and input bytes, so any mixing between encodes shows.
        EXPECT_EQ(decoded.pcm, std::string(pcm[size_t(i)].begin(), pcm[size_t(i)].end()));
    }
}
