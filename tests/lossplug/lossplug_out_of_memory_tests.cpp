// Memory that runs out inside an entry point, at each of its allocations in turn. The host
// is a C program: an exception leaving an export would end it. Each call must answer its
// own failure instead, keep nothing it took and leave no temporary file. Run under
// AddressSanitizer, the leak check at exit proves that nothing was kept.
// This program has its own operator new (common/failing_allocator.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "common/failing_allocator.h"
#include "lossplug_exports.h"
#include "lossplug_test_support.h"
#include "panel_probe.h"

namespace {

namespace fs = std::filesystem;
using namespace lossplug_test;
using testcommon::AllocationSweepLimit;
using testcommon::RunWithNthAllocationFailing;

const std::set<std::string> FinalFile = {"a/t.m4a"};
const std::set<std::string> NoFile = {};

std::vector<uint8_t> ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void FillTags(testcommon::TagObject& tags)
{
    tags.Dword("Meta_Enable", 1)
        .Str("UTF8_Title", "Title")
        .Str("UTF8_Artist", "Artist")
        .Str("UTF8_Album", "Album")
        .Str("UTF8_Lyrics", "Lyrics")
        .Dword("Number", 3)
        .Dword("Total_Tracks", 9)
        .Float("TrackGain", -4.5f)
        .Float("TrackPeak", 0.75f)
        .Binary("Cover_Art", std::vector<uint8_t>(3000, 0x5A));
}

// One encode as the host drives it, any step of which may run with an allocation failing.
class HostEncode {
public:
    HostEncode(const fs::path& base, const ID3Helper* tags)
        : path_(base.wstring()), tags_(const_cast<ID3Helper*>(tags))
    {
    }

    int Open()
    {
        unsigned long sampleFormat = 0, channels = 2, rate = 44100, bits = 16;
        handle_ = reinterpret_cast<void*>(1);  // whatever the host's variable held before
        return RIPL_InitCompress3(path_.data(), format_, &sampleFormat, &channels, &rate, &bits,
                                  tags_, &handle_);
    }
    int Feed()
    {
        return RIPL_Compress(pcm_.data(), static_cast<unsigned long>(pcm_.size()), handle_);
    }
    int Close(bool finished) { return RIPL_DeinitCompress(finished, handle_); }

private:
    std::wstring path_;
    ID3Helper* tags_;
    uint32_t format_[5] = {20, 2, 2, 0, 16};
    void* handle_ = nullptr;
    std::vector<uint8_t> pcm_ = MusicLikePcm(20000);
};

TEST(LossplugOutOfMemory, EveryAllocationOfTheOpen)
{
    testcommon::TagObject tags;
    FillTags(tags);
    // The files of the encodes that succeeded, by the allocation that failed.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> written;
    uint64_t n = 1;
    for (; n < AllocationSweepLimit; ++n) {
        testcommon::TempFolder dir;
        HostEncode encode(dir / "a" / "t", tags.get());
        int opened = -1;
        const bool failed = RunWithNthAllocationFailing(n, [&] { opened = encode.Open(); });
        SCOPED_TRACE(n);
        EXPECT_TRUE(opened == EncodeOk || opened == EncodeOutOfMemory ||
                    opened == EncodeFileError || opened == EncodeCodecError)
            << opened;
        if (opened == EncodeOk) {
            // A track that could not be made shows as the first sample lost; an item that
            // memory could not hold, as a close that fails.
            const int fed = encode.Feed();
            EXPECT_TRUE(fed == EncodeOk || fed == EncodeWriteError) << fed;
            const int closed = encode.Close(true);
            if (fed == EncodeOk)
                EXPECT_TRUE(closed == EncodeOk || closed == EncodeFileError) << closed;
            else
                EXPECT_EQ(closed, EncodeWriteError);
            EXPECT_EQ(testcommon::FilesBelow(dir.path()), closed == EncodeOk ? FinalFile : NoFile);
            if (closed == EncodeOk)
                written.emplace_back(n, ReadBytes(dir / "a" / "t.m4a"));
        } else {
            EXPECT_EQ(encode.Close(false), EncodeOk);
            EXPECT_EQ(testcommon::FilesBelow(dir.path()), NoFile);
        }
        if (!failed)
            break;
    }
    EXPECT_GT(n, 1u);
    EXPECT_LT(n, AllocationSweepLimit);
    // A file reported as written is the whole file, every item in it: the same bytes as the
    // last run's, in which no allocation failed.
    ASSERT_FALSE(written.empty());
    for (const auto& [failing, bytes] : written)
        EXPECT_TRUE(bytes == written.back().second) << "allocation " << failing;
}

TEST(LossplugOutOfMemory, EveryAllocationOfACompressCall)
{
    for (uint64_t n = 1; n < AllocationSweepLimit; ++n) {
        testcommon::TempFolder dir;
        HostEncode encode(dir / "a" / "t", nullptr);
        ASSERT_EQ(encode.Open(), EncodeOk);
        int fed = -1;
        const bool failed = RunWithNthAllocationFailing(n, [&] { fed = encode.Feed(); });
        SCOPED_TRACE(n);
        EXPECT_TRUE(fed == EncodeOk || fed == EncodeWriteError) << fed;
        // Audio that did not reach the file whole gives no file.
        const int closed = encode.Close(true);
        EXPECT_EQ(closed, fed == EncodeOk ? EncodeOk : EncodeWriteError);
        EXPECT_EQ(testcommon::FilesBelow(dir.path()), closed == EncodeOk ? FinalFile : NoFile);
        if (!failed)
            break;
    }
}

TEST(LossplugOutOfMemory, EveryAllocationOfTheClose)
{
    testcommon::TagObject tags;
    FillTags(tags);
    for (bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "finished" : "abandoned");
        uint64_t n = 1;
        for (; n < AllocationSweepLimit; ++n) {
            testcommon::TempFolder dir;
            HostEncode encode(dir / "a" / "t", tags.get());
            ASSERT_EQ(encode.Open(), EncodeOk);
            ASSERT_EQ(encode.Feed(), EncodeOk);
            int closed = -1;
            const bool failed =
                RunWithNthAllocationFailing(n, [&] { closed = encode.Close(finished); });
            SCOPED_TRACE(n);
            if (finished) {
                EXPECT_TRUE(closed == EncodeOk || closed == EncodeFileError ||
                            closed == EncodeWriteError)
                    << closed;
            } else {
                EXPECT_EQ(closed, EncodeOk);
            }
            EXPECT_EQ(testcommon::FilesBelow(dir.path()), closed == EncodeOk && finished ? FinalFile : NoFile);
            if (!failed)
                break;
        }
        EXPECT_GT(n, 1u);
    }
}

TEST(LossplugOutOfMemory, EveryAllocationOfTheSettingsPanel)
{
    // The layer's windows stand in for the system's, which never throw; the panel's own
    // allocations are what fails here.
    testcommon::SparedLibraries spared({"/libwin32layer.so"});
    HWND host = paneltest::CreateHostWindow();
    const DWORD windows = PlatformLiveWindowCount();
    const uint32_t stored[5] = {20, 2, 2, 48000, 16};
    uint64_t n = 1;
    for (; n < AllocationSweepLimit; ++n) {
        void* panel = reinterpret_cast<void*>(1);
        const bool failed = RunWithNthAllocationFailing(
            n, [&] { RIPL_OpenConfig(host, &panel, const_cast<uint32_t*>(stored), nullptr, 96); });
        SCOPED_TRACE(n);
        if (panel != nullptr) {
            uint32_t record[5] = {};
            RIPL_GetFormat(panel, record);
            EXPECT_EQ(record[3], 48000u);
        }
        RIPL_CloseConfig(panel);
        EXPECT_EQ(PlatformLiveWindowCount(), windows);
        if (!failed)
            break;
    }
    EXPECT_GT(n, 1u);
    // The close with memory running out.
    for (n = 1; n < AllocationSweepLimit; ++n) {
        void* panel = nullptr;
        RIPL_OpenConfig(host, &panel, nullptr, nullptr, 96);
        ASSERT_NE(panel, nullptr);
        const bool failed = RunWithNthAllocationFailing(n, [&] { RIPL_CloseConfig(panel); });
        EXPECT_EQ(PlatformLiveWindowCount(), windows) << n;
        if (!failed)
            break;
    }
    DestroyWindow(host);
}

}  // namespace
