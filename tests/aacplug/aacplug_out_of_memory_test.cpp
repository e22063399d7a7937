// Memory that runs out inside an entry point, at each of its allocations in turn. The host
// is a C program: an exception leaving an export would end it. Each call must answer its
// own failure instead, keep nothing it took, leave no temporary file and no lock held (a
// held lock would stall the next run of the sweep). Run under AddressSanitizer, the leak
// check at exit proves that nothing was kept.
// This program has its own operator new (common/failing_allocator.cpp).
#include <gtest/gtest.h>

#include <set>

#include "common/failing_allocator.h"
#include "panel_probe.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace aactest;
using testcommon::AllocationSweepLimit;
using testcommon::RunWithNthAllocationFailing;

std::string FinalName(int mode)
{
    RIPLDRIVER* driver = nullptr;
    AACPLUG_Initialize(EncoderMode(mode), &driver);
    return "a/t" + std::string(driver->extension, driver->extension + 4);
}

// One encode as the host drives it, any step of which may run with an allocation failing.
class HostEncode {
public:
    HostEncode(int mode, const fs::path& base, ID3Helper* tags)
        : mode_(EncoderMode(mode)), path_(Wide(base)), tags_(tags)
    {
        FillDefaultAacFormat(mode_, &format_);
    }

    int Open()
    {
        unsigned long sampleFormat = 0, channels = 2, rate = 44100, bits = 0;
        handle_ = reinterpret_cast<void*>(1);  // whatever the host's variable held before
        return AACPLUG_InitCompress3(mode_, path_.data(), &format_, &sampleFormat, &channels, &rate,
                                     &bits, tags_, &handle_);
    }
    int Feed()
    {
        return AACPLUG_Compress(mode_, pcm_.data(), pcm_.size() * sizeof(float), handle_);
    }
    int Close(bool finished)
    {
        return AACPLUG_DeinitCompress(mode_, finished, handle_, &gainFlag_, &gain_);
    }

private:
    EncoderMode mode_;
    std::wstring path_;
    ID3Helper* tags_;
    AacFormat format_;
    void* handle_ = nullptr;
    std::vector<float> pcm_ = Sine(44100, 2, 0.3, 440);
    bool gainFlag_ = true;
    RIPLREPLAYGAIN gain_ = {-6.2f, 0.9f};
};

const int Modes[] = {0, 2, 5};

// What a file reported as written must hold whole: every byte of the ".aac" output; the
// items and the audio of an MPEG-4 file. (Dolby's box is no item of the host's: without
// memory to open the metadata library the encode goes on without it.)
std::vector<std::vector<uint8_t>> WhatMustBeWhole(int mode, const std::vector<uint8_t>& file)
{
    if (mode == 0 || mode == 1)
        return {file};
    return {testcommon::BoxBytes(file, "moov.udta.meta"), testcommon::BoxBytes(file, "mdat")};
}

// TagLib, under tagforge's ID3 tags, is not built to survive a failed allocation; what
// counts here is the plug-in around it.
const std::initializer_list<const char*> OutsideLibraries = {"/libtag.so"};

TEST(AacPlugOutOfMemory, EveryAllocationOfTheOpen)
{
    testcommon::SparedLibraries spared(OutsideLibraries);
    testcommon::TagObject tags;
    FillFullTagSet(tags);
    tags.Binary("Cover_Art", std::vector<uint8_t>(3000, 0x5A));
    for (int mode : Modes) {
        SCOPED_TRACE(mode);
        // What the encodes that succeeded wrote, by the allocation that failed.
        std::vector<std::pair<uint64_t, std::vector<std::vector<uint8_t>>>> written;
        uint64_t n = 1;
        for (; n < AllocationSweepLimit; ++n) {
            testcommon::TempFolder dir;
            HostEncode encode(mode, dir / "a" / "t", tags.get());
            int opened = -1;
            const bool failed = RunWithNthAllocationFailing(n, [&] { opened = encode.Open(); });
            SCOPED_TRACE(n);
            EXPECT_TRUE(opened == EncodeOk || opened == EncodeOutOfMemory ||
                        opened == EncodeFileError || opened == EncodeCodecError ||
                        opened == EncodeWriteError)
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
                EXPECT_EQ(testcommon::FilesBelow(dir.path()), closed == EncodeOk
                                                      ? std::set<std::string>{FinalName(mode)}
                                                      : std::set<std::string>{});
                if (closed == EncodeOk)
                    written.emplace_back(n, WhatMustBeWhole(mode, ReadFile(dir / FinalName(mode))));
            } else {
                EXPECT_EQ(encode.Close(false), EncodeOk);
                EXPECT_EQ(testcommon::FilesBelow(dir.path()), std::set<std::string>{});
            }
            if (!failed)
                break;
        }
        EXPECT_GT(n, 1u);
        EXPECT_LT(n, AllocationSweepLimit);
        // A file reported as written holds every item and all the audio: the same bytes as
        // the last run's, in which no allocation failed.
        ASSERT_FALSE(written.empty());
        for (const auto& [failing, bytes] : written)
            EXPECT_TRUE(bytes == written.back().second) << "allocation " << failing;
    }
}

TEST(AacPlugOutOfMemory, EveryAllocationOfACompressCall)
{
    testcommon::SparedLibraries spared(OutsideLibraries);
    testcommon::TagObject tags;
    for (int mode : Modes) {
        SCOPED_TRACE(mode);
        for (uint64_t n = 1; n < AllocationSweepLimit; ++n) {
            testcommon::TempFolder dir;
            HostEncode encode(mode, dir / "a" / "t", tags.get());
            ASSERT_EQ(encode.Open(), EncodeOk);
            int fed = -1;
            const bool failed = RunWithNthAllocationFailing(n, [&] { fed = encode.Feed(); });
            SCOPED_TRACE(n);
            EXPECT_TRUE(fed == EncodeOk || fed == EncodeWriteError) << fed;
            // Audio that did not reach the file whole gives no file.
            const int closed = encode.Close(true);
            EXPECT_EQ(closed, fed == EncodeOk ? EncodeOk : EncodeWriteError);
            EXPECT_EQ(testcommon::FilesBelow(dir.path()), closed == EncodeOk
                                                  ? std::set<std::string>{FinalName(mode)}
                                                  : std::set<std::string>{});
            if (!failed)
                break;
        }
    }
}

TEST(AacPlugOutOfMemory, EveryAllocationOfTheClose)
{
    testcommon::SparedLibraries spared(OutsideLibraries);
    testcommon::TagObject tags;
    FillFullTagSet(tags);
    for (int mode : Modes) {
        for (bool finished : {true, false}) {
            SCOPED_TRACE(std::to_string(mode) + (finished ? " finished" : " abandoned"));
            uint64_t n = 1;
            for (; n < AllocationSweepLimit; ++n) {
                testcommon::TempFolder dir;
                HostEncode encode(mode, dir / "a" / "t", tags.get());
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
                EXPECT_EQ(testcommon::FilesBelow(dir.path()), closed == EncodeOk && finished
                                                      ? std::set<std::string>{FinalName(mode)}
                                                      : std::set<std::string>{});
                if (!failed)
                    break;
            }
            // Abandoning a ".aac" encode allocates nothing.
            if (finished) {
                EXPECT_GT(n, 1u);
            }
        }
    }
}

TEST(AacPlugOutOfMemory, EveryAllocationOfTheSettingsPanel)
{
    // The layer's windows stand in for the system's, which never throw; the panel's own
    // allocations are what fails here.
    testcommon::SparedLibraries spared({"/libwin32layer.so"});
    for (int mode : {2, 5}) {
        SCOPED_TRACE(mode);
        HWND host = paneltest::CreateHostWindow();
        const DWORD windows = PlatformLiveWindowCount();
        const uint32_t heAac = mode % 2;
        const uint32_t stored[5] = {20, 200, heAac, heAac ? 32u : 128u, 1};
        uint64_t n = 1;
        for (; n < AllocationSweepLimit; ++n) {
            void* panel = reinterpret_cast<void*>(1);
            const bool failed = RunWithNthAllocationFailing(n, [&] {
                AACPLUG_OpenConfig(EncoderMode(mode), host, &panel, const_cast<uint32_t*>(stored),
                                   nullptr, 96);
            });
            SCOPED_TRACE(n);
            if (panel != nullptr) {
                uint32_t record[5] = {};
                AACPLUG_GetFormat(EncoderMode(mode), panel, record);
                EXPECT_EQ(record[0], 20u);
            }
            AACPLUG_CloseConfig(EncoderMode(mode), panel);
            EXPECT_EQ(PlatformLiveWindowCount(), windows);
            if (!failed)
                break;
        }
        EXPECT_GT(n, 1u);
        // The close with memory running out.
        for (n = 1; n < AllocationSweepLimit; ++n) {
            void* panel = nullptr;
            AACPLUG_OpenConfig(EncoderMode(mode), host, &panel, nullptr, nullptr, 96);
            ASSERT_NE(panel, nullptr);
            const bool failed = RunWithNthAllocationFailing(
                n, [&] { AACPLUG_CloseConfig(EncoderMode(mode), panel); });
            EXPECT_EQ(PlatformLiveWindowCount(), windows) << n;
            if (!failed)
                break;
        }
        DestroyWindow(host);
    }
}

}  // namespace
