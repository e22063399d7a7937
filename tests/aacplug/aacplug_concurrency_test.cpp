// Sixteen encodes on sixteen threads in one process give the same files as the same
// encodes one by one, with the slim lock and with the fallback lock.
#include <gtest/gtest.h>

#include <thread>

#include "test_support.h"
#include "win32/win32.h"

namespace {

namespace fs = std::filesystem;
using namespace aactest;

constexpr int Encodes = 16;

EncodeJob JobFor(int index, ID3Helper* tags)
{
    EncodeJob job;
    job.mode = EncoderMode(index % 10);
    job.sourceRate = index % 3 == 0 ? 48000 : 44100;
    job.sourceChannels = index % 4 == 1 ? 1 : 2;
    job.seconds = 1.0;
    job.hz = 300.0 + 50.0 * index;
    job.tags = tags;
    job.pieces = {std::size_t(1000 + 97 * index), 4096, 3};
    return job;
}

std::string NameFor(int index)
{
    RIPLDRIVER* driver = nullptr;
    AACPLUG_Initialize(EncoderMode(index % 10), &driver);
    return "t" + std::to_string(index) + std::string(driver->extension, driver->extension + 4);
}

// The file with the creation and modification times of 'mvhd', 'tkhd' and 'mdhd' cleared,
// which are the only bytes that may differ between two encodes of the same audio.
std::vector<uint8_t> Comparable(const fs::path& file)
{
    std::vector<uint8_t> data = ReadBytes(file);
    const std::vector<testcommon::Box> boxes = testcommon::ParseBoxes(data);
    for (const char* path : {"moov.mvhd", "moov.trak.tkhd", "moov.trak.mdia.mdhd"}) {
        if (const testcommon::Box* box = testcommon::FindBox(boxes, path)) {
            const std::size_t times = data[box->payload] == 1 ? 16 : 8;
            std::fill(data.begin() + box->payload + 4, data.begin() + box->payload + 4 + times, 0);
        }
    }
    return data;
}

void RunConcurrentlyAndCompare(const AacPlugin& plugin)
{
    ASSERT_NE(plugin.initCompress, nullptr);
    testcommon::TempFolder dir;
    testcommon::TagObject tags;
    FillFullTagSet(tags);
    tags.Dword("ID3V2_Enable", 0);  // the ID3v2 text carries no time, but keep it simple

    for (int i = 0; i < Encodes; ++i) {
        const EncodeResult r =
            Encode(plugin, dir / "alone" / ("t" + std::to_string(i)), JobFor(i, tags.get()));
        ASSERT_EQ(r.deinit, EncodeOk) << i;
    }

    std::vector<int> results(Encodes, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < Encodes; ++i) {
        threads.emplace_back([&, i] {
            const EncodeResult r =
                Encode(plugin, dir / "together" / ("t" + std::to_string(i)), JobFor(i, tags.get()));
            results[i] = r.open == EncodeOk && r.compress == EncodeOk ? r.deinit : 100 + r.open;
        });
    }
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < Encodes; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i], EncodeOk);
        const std::vector<uint8_t> alone = Comparable(dir / "alone" / NameFor(i));
        const std::vector<uint8_t> together = Comparable(dir / "together" / NameFor(i));
        EXPECT_FALSE(alone.empty());
        EXPECT_TRUE(alone == together);
    }
    EXPECT_EQ(FileNames(dir / "together").size(), std::size_t(Encodes));
}

TEST(AacPlugConcurrency, SixteenEncodesWithTheSlimLock)
{
    RunConcurrentlyAndCompare(AacPlugin::Linked());
}

TEST(AacPlugConcurrency, SixteenEncodesWithTheFallbackLock)
{
    // The lock is built as the library loads: a second copy loaded while one slim function
    // is hidden runs with the mutex and eight units.
    testcommon::TempFolder copyDir;
    PlatformHideProcedure("AcquireSRWLockShared");
    const AacPlugin fallback = AacPlugin::LoadCopy(copyDir / "libaacplug-fallback.so");
    PlatformHideProcedure(nullptr);
    RunConcurrentlyAndCompare(fallback);
}

}  // namespace
