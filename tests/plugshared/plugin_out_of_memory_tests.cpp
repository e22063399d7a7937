// Memory that runs out inside an entry point, at each of its allocations in turn, for both
// plug-ins. The host is a C program: an exception leaving an export would end it. Each call
// must answer its own failure instead, keep nothing it took, leave no temporary file and no
// lock held (a held lock would stall the next run of the sweep). Run under
// AddressSanitizer, the leak check at exit proves that nothing was kept.
// This program has its own operator new (common/failing_allocator.cpp).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>

#include "aacplug/test_support.h"
#include "common/box_reader.h"
#include "common/failing_allocator.h"
#include "common/whole_file.h"
#include "lossplug/lossplug_test_support.h"
#include "lossplug_exports.h"
#include "panel_probe.h"

namespace {

namespace fs = std::filesystem;
using testcommon::AllocationSweepLimit;
using testcommon::RunWithNthAllocationFailing;
using Record = std::array<uint32_t, 5>;

// One encode as the host drives it, any step of which may run with an allocation failing.
class HostEncode {
public:
    virtual ~HostEncode() = default;
    virtual int Open() = 0;
    // Feeds the plug-in's test signal in one call.
    virtual int Feed() = 0;
    virtual int Close(bool finished) = 0;
};

// One plug-in in one of its modes, driven through its exports.
class PluginChoice {
public:
    virtual ~PluginChoice() = default;
    // "aacplug mode 2": the choice in the tests' names and messages.
    virtual std::string Plugin() const = 0;
    virtual int Mode() const = 0;
    // An encode into base (a path without extension) with the host's tag object.
    virtual std::unique_ptr<HostEncode> Encode(const fs::path& base, ID3Helper* tags) const = 0;
    // The file name that an encode into "a/t" finishes.
    virtual std::string FinalName() const = 0;
    // Every tag the plug-in writes, switched on.
    virtual void FillTags(testcommon::TagObject& tags) const = 0;
    // Besides EncodeOk, what the open may answer when memory runs out in it.
    virtual std::set<int> OpenFailures() const = 0;
    // Whether abandoning an encode allocates at all.
    virtual bool AbandonAllocates() const = 0;
    // What a file reported as written must hold whole, whatever ran out on the way.
    virtual std::vector<std::vector<uint8_t>> WhatMustBeWhole(
        const std::vector<uint8_t>& file) const = 0;

    // The settings panel's entry points.
    virtual void OpenPanel(HWND parent, void** panel, uint32_t* stored) const = 0;
    virtual void GetFormat(void* panel, uint32_t* record) const = 0;
    virtual void ClosePanel(void* panel) const = 0;
    // A stored record for the panel, and the word of it that the panel keeps whatever runs
    // out.
    virtual Record StoredRecord() const = 0;
    virtual size_t KeptWord() const = 0;
};

class OutOfMemorySweep : public ::testing::TestWithParam<const PluginChoice*> {
protected:
    const PluginChoice& choice() const { return *GetParam(); }
    std::set<std::string> OnlyTheFinalFile() const { return {choice().FinalName()}; }
};

const std::set<std::string> NoFile = {};

// TagLib, under tagforge's ID3 tags, is not built to survive a failed allocation; what
// counts here is the plug-in around it.
const std::initializer_list<const char*> OutsideLibraries = {"/libtag.so"};

TEST_P(OutOfMemorySweep, EveryAllocationOfTheOpen)
{
    testcommon::SparedLibraries spared(OutsideLibraries);
    testcommon::TagObject tags;
    choice().FillTags(tags);
    tags.Binary("Cover_Art", std::vector<uint8_t>(3000, 0x5A));
    std::set<int> answers = choice().OpenFailures();
    answers.insert(EncodeOk);
    // What the encodes that succeeded wrote, by the allocation that failed.
    std::vector<std::pair<uint64_t, std::vector<std::vector<uint8_t>>>> written;
    uint64_t n = 1;
    for (; n < AllocationSweepLimit; ++n) {
        testcommon::TempFolder dir;
        const auto encode = choice().Encode(dir / "a" / "t", tags.get());
        int opened = -1;
        const bool failed = RunWithNthAllocationFailing(n, [&] { opened = encode->Open(); });
        SCOPED_TRACE(n);
        EXPECT_EQ(answers.count(opened), 1u) << opened;
        if (opened == EncodeOk) {
            // A track that could not be made shows as the first sample lost; an item that
            // memory could not hold, as a close that fails.
            const int fed = encode->Feed();
            EXPECT_TRUE(fed == EncodeOk || fed == EncodeWriteError) << fed;
            const int closed = encode->Close(true);
            if (fed == EncodeOk)
                EXPECT_TRUE(closed == EncodeOk || closed == EncodeFileError) << closed;
            else
                EXPECT_EQ(closed, EncodeWriteError);
            EXPECT_EQ(testcommon::FilesBelow(dir.path()),
                      closed == EncodeOk ? OnlyTheFinalFile() : NoFile);
            if (closed == EncodeOk)
                written.emplace_back(
                    n, choice().WhatMustBeWhole(testcommon::ReadBytes(dir / choice().FinalName())));
        } else {
            EXPECT_EQ(encode->Close(false), EncodeOk);
            EXPECT_EQ(testcommon::FilesBelow(dir.path()), NoFile);
        }
        if (!failed)
            break;
    }
    EXPECT_GT(n, 1u);
    EXPECT_LT(n, AllocationSweepLimit);
    // A file reported as written holds every item and all the audio: the same bytes as the
    // last run's, in which no allocation failed.
    ASSERT_FALSE(written.empty());
    for (const auto& [failing, bytes] : written)
        EXPECT_TRUE(bytes == written.back().second) << "allocation " << failing;
}

TEST_P(OutOfMemorySweep, EveryAllocationOfACompressCall)
{
    testcommon::SparedLibraries spared(OutsideLibraries);
    testcommon::TagObject tags;
    for (uint64_t n = 1; n < AllocationSweepLimit; ++n) {
        testcommon::TempFolder dir;
        const auto encode = choice().Encode(dir / "a" / "t", tags.get());
        ASSERT_EQ(encode->Open(), EncodeOk);
        int fed = -1;
        const bool failed = RunWithNthAllocationFailing(n, [&] { fed = encode->Feed(); });
        SCOPED_TRACE(n);
        EXPECT_TRUE(fed == EncodeOk || fed == EncodeWriteError) << fed;
        // Audio that did not reach the file whole gives no file.
        const int closed = encode->Close(true);
        EXPECT_EQ(closed, fed == EncodeOk ? EncodeOk : EncodeWriteError);
        EXPECT_EQ(testcommon::FilesBelow(dir.path()),
                  closed == EncodeOk ? OnlyTheFinalFile() : NoFile);
        if (!failed)
            break;
    }
}

TEST_P(OutOfMemorySweep, EveryAllocationOfTheClose)
{
    testcommon::SparedLibraries spared(OutsideLibraries);
    testcommon::TagObject tags;
    choice().FillTags(tags);
    for (bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "finished" : "abandoned");
        uint64_t n = 1;
        for (; n < AllocationSweepLimit; ++n) {
            testcommon::TempFolder dir;
            const auto encode = choice().Encode(dir / "a" / "t", tags.get());
            ASSERT_EQ(encode->Open(), EncodeOk);
            ASSERT_EQ(encode->Feed(), EncodeOk);
            int closed = -1;
            const bool failed =
                RunWithNthAllocationFailing(n, [&] { closed = encode->Close(finished); });
            SCOPED_TRACE(n);
            if (finished) {
                EXPECT_TRUE(closed == EncodeOk || closed == EncodeFileError ||
                            closed == EncodeWriteError)
                    << closed;
            } else {
                EXPECT_EQ(closed, EncodeOk);
            }
            EXPECT_EQ(testcommon::FilesBelow(dir.path()),
                      closed == EncodeOk && finished ? OnlyTheFinalFile() : NoFile);
            if (!failed)
                break;
        }
        if (finished || choice().AbandonAllocates()) {
            EXPECT_GT(n, 1u);
        }
    }
}

TEST_P(OutOfMemorySweep, EveryAllocationOfTheSettingsPanel)
{
    // The layer's windows stand in for the system's, which never throw; the panel's own
    // allocations are what fails here.
    testcommon::SparedLibraries spared({"/libwin32layer.so"});
    HWND host = paneltest::CreateHostWindow();
    const DWORD windows = PlatformLiveWindowCount();
    const Record stored = choice().StoredRecord();
    const size_t kept = choice().KeptWord();
    uint64_t n = 1;
    for (; n < AllocationSweepLimit; ++n) {
        void* panel = reinterpret_cast<void*>(1);
        Record copy = stored;
        const bool failed =
            RunWithNthAllocationFailing(n, [&] { choice().OpenPanel(host, &panel, copy.data()); });
        SCOPED_TRACE(n);
        if (panel != nullptr) {
            Record record = {};
            choice().GetFormat(panel, record.data());
            EXPECT_EQ(record[kept], stored[kept]);
        }
        choice().ClosePanel(panel);
        EXPECT_EQ(PlatformLiveWindowCount(), windows);
        if (!failed)
            break;
    }
    EXPECT_GT(n, 1u);
    // The close with memory running out.
    for (n = 1; n < AllocationSweepLimit; ++n) {
        void* panel = nullptr;
        choice().OpenPanel(host, &panel, nullptr);
        ASSERT_NE(panel, nullptr);
        const bool failed = RunWithNthAllocationFailing(n, [&] { choice().ClosePanel(panel); });
        EXPECT_EQ(PlatformLiveWindowCount(), windows) << n;
        if (!failed)
            break;
    }
    DestroyWindow(host);
}

// How GoogleTest names a choice.
void PrintTo(const PluginChoice* choice, std::ostream* out)
{
    *out << choice->Plugin() << " mode " << choice->Mode();
}

std::string ChoiceName(const ::testing::TestParamInfo<const PluginChoice*>& info)
{
    return "Mode" + std::to_string(info.param->Mode());
}

// --- aacplug ------------------------------------------------------------------

class AacEncode : public HostEncode {
public:
    AacEncode(EncoderMode mode, const fs::path& base, ID3Helper* tags)
        : mode_(mode), path_(aactest::Wide(base)), tags_(tags)
    {
        FillDefaultAacFormat(mode_, &format_);
    }

    int Open() override
    {
        unsigned long sampleFormat = 0, channels = 2, rate = 44100, bits = 0;
        handle_ = reinterpret_cast<void*>(1);  // whatever the host's variable held before
        return AACPLUG_InitCompress3(mode_, path_.data(), &format_, &sampleFormat, &channels, &rate,
                                     &bits, tags_, &handle_);
    }
    int Feed() override
    {
        return AACPLUG_Compress(mode_, pcm_.data(), pcm_.size() * sizeof(float), handle_);
    }
    int Close(bool finished) override
    {
        return AACPLUG_DeinitCompress(mode_, finished, handle_, &gainFlag_, &gain_);
    }

private:
    EncoderMode mode_;
    std::wstring path_;
    ID3Helper* tags_;
    AacFormat format_;
    void* handle_ = nullptr;
    std::vector<float> pcm_ = aactest::Sine(44100, 2, 0.3, 440);
    bool gainFlag_ = true;
    RIPLREPLAYGAIN gain_ = {-6.2f, 0.9f};
};

class AacChoice : public PluginChoice {
public:
    explicit AacChoice(int mode) : mode_(EncoderMode(mode)) { }

    std::string Plugin() const override { return "aacplug"; }
    int Mode() const override { return int(mode_); }
    std::unique_ptr<HostEncode> Encode(const fs::path& base, ID3Helper* tags) const override
    {
        return std::make_unique<AacEncode>(mode_, base, tags);
    }
    std::string FinalName() const override
    {
        RIPLDRIVER* driver = nullptr;
        AACPLUG_Initialize(mode_, &driver);
        return "a/t" + std::string(driver->extension, driver->extension + 4);
    }
    void FillTags(testcommon::TagObject& tags) const override { aactest::FillFullTagSet(tags); }
    std::set<int> OpenFailures() const override
    {
        return {EncodeOutOfMemory, EncodeFileError, EncodeCodecError, EncodeWriteError};
    }
    // Abandoning a ".aac" encode only stops it.
    bool AbandonAllocates() const override { return !IsAdtsMode(mode_); }
    // Every byte of the ".aac" output; the items and the audio of an MPEG-4 file. (Dolby's
    // box is no item of the host's: without memory to open the metadata library the encode
    // goes on without it.)
    std::vector<std::vector<uint8_t>> WhatMustBeWhole(
        const std::vector<uint8_t>& file) const override
    {
        if (IsAdtsMode(mode_))
            return {file};
        return {testcommon::BoxBytes(file, "moov.udta.meta"), testcommon::BoxBytes(file, "mdat")};
    }

    void OpenPanel(HWND parent, void** panel, uint32_t* stored) const override
    {
        AACPLUG_OpenConfig(mode_, parent, panel, stored, nullptr, 96);
    }
    void GetFormat(void* panel, uint32_t* record) const override
    {
        AACPLUG_GetFormat(mode_, panel, record);
    }
    void ClosePanel(void* panel) const override { AACPLUG_CloseConfig(mode_, panel); }
    Record StoredRecord() const override
    {
        const uint32_t heAac = int(mode_) % 2;
        return {20, 200, heAac, heAac ? 32u : 128u, 1};
    }
    size_t KeptWord() const override { return 0; }

private:
    EncoderMode mode_;
};

// ADTS and MPEG-4, AAC-LC and HE-AAC, and a Dolby Pulse choice with its 'uuid' box.
const AacChoice AacMode0(0), AacMode2(2), AacMode5(5);

INSTANTIATE_TEST_SUITE_P(AacPlug, OutOfMemorySweep,
                         ::testing::Values(&AacMode0, &AacMode2, &AacMode5), ChoiceName);

// --- lossplug -----------------------------------------------------------------

class LosslessEncode : public HostEncode {
public:
    LosslessEncode(const fs::path& base, ID3Helper* tags) : path_(base.wstring()), tags_(tags) { }

    int Open() override
    {
        unsigned long sampleFormat = 0, channels = 2, rate = 44100, bits = 16;
        handle_ = reinterpret_cast<void*>(1);  // whatever the host's variable held before
        return RIPL_InitCompress3(path_.data(), format_, &sampleFormat, &channels, &rate, &bits,
                                  tags_, &handle_);
    }
    int Feed() override
    {
        return RIPL_Compress(pcm_.data(), static_cast<unsigned long>(pcm_.size()), handle_);
    }
    int Close(bool finished) override { return RIPL_DeinitCompress(finished, handle_); }

private:
    std::wstring path_;
    ID3Helper* tags_;
    uint32_t format_[5] = {20, 2, 2, 0, 16};
    void* handle_ = nullptr;
    std::vector<uint8_t> pcm_ = lossplug_test::MusicLikePcm(20000);
};

class LosslessChoice : public PluginChoice {
public:
    std::string Plugin() const override { return "lossplug"; }
    int Mode() const override { return 0; }
    std::unique_ptr<HostEncode> Encode(const fs::path& base, ID3Helper* tags) const override
    {
        return std::make_unique<LosslessEncode>(base, tags);
    }
    std::string FinalName() const override { return "a/t.m4a"; }
    void FillTags(testcommon::TagObject& tags) const override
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
    std::set<int> OpenFailures() const override
    {
        return {EncodeOutOfMemory, EncodeFileError, EncodeCodecError};
    }
    bool AbandonAllocates() const override { return true; }
    // The whole file, every item in it.
    std::vector<std::vector<uint8_t>> WhatMustBeWhole(
        const std::vector<uint8_t>& file) const override
    {
        return {file};
    }

    void OpenPanel(HWND parent, void** panel, uint32_t* stored) const override
    {
        RIPL_OpenConfig(parent, panel, stored, nullptr, 96);
    }
    void GetFormat(void* panel, uint32_t* record) const override { RIPL_GetFormat(panel, record); }
    void ClosePanel(void* panel) const override { RIPL_CloseConfig(panel); }
    Record StoredRecord() const override { return {20, 2, 2, 48000, 16}; }
    size_t KeptWord() const override { return 3; }
};

const LosslessChoice Lossless;

INSTANTIATE_TEST_SUITE_P(LossPlug, OutOfMemorySweep, ::testing::Values(&Lossless), ChoiceName);

}  // namespace
