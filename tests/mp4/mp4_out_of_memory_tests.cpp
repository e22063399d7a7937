// Memory that runs out while a file being written is given something to store: whichever
// allocation of the operation fails, the file never closes as a good file without it. Its
// close removes it, the optimise pass of it fails and an older final file stays; a value
// the library refuses for what it is marks nothing. This program has an operator new of
// its own (tests/common/failing_allocator.cpp).
#include <functional>

#include "common/failing_allocator.h"
#include "mp4.h"
#include "mp4_test_support.h"

namespace {

const std::vector<uint8_t> OlderFile = Bytes({7, 7, 7});

struct Case {
    const char* what;
    std::function<bool(MP4FileHandle)> store;
    const char* box;  // where the stored value is found in the final file
};

const std::vector<uint8_t> Cover = [] {
    std::vector<uint8_t> cover(300000, 0x5A);
    cover[0] = 0xFF, cover[1] = 0xD8, cover[2] = 0xFF;
    return cover;
}();

const uint8_t ExtendedType[16] = {0xA9, 0x9B, 0x38, 0x8E};
const std::string Gain = "-6.50 dB";

const Case Cases[] = {
    {"cover",
     [](MP4FileHandle f) {
         return MP4SetMetadataCoverArt(f, Cover.data(), uint32_t(Cover.size()));
     },
     "moov.udta.meta.ilst.covr"},
    {"title", [](MP4FileHandle f) { return MP4SetMetadataName(f, "A title"); },
     "moov.udta.meta.ilst.\xA9nam"},
    {"genre", [](MP4FileHandle f) { return MP4SetMetadataGenre(f, "Rock"); },
     "moov.udta.meta.ilst.gnre"},
    {"track", [](MP4FileHandle f) { return MP4SetMetadataTrack(f, 3, 12); },
     "moov.udta.meta.ilst.trkn"},
    {"rating", [](MP4FileHandle f) { return MP4SetRatingByte(f, 128); },
     "moov.udta.meta.ilst.popm"},
    {"replaygain item",
     [](MP4FileHandle f) {
         return MP4SetMetadataFreeForm(f, "replaygain_track_gain",
                                       reinterpret_cast<const uint8_t*>(Gain.data()),
                                       uint32_t(Gain.size()));
     },
     "moov.udta.meta.ilst.----"},
    {"uuid box",
     [](MP4FileHandle f) {
         // Its parent comes with an item first.
         return MP4SetMetadataTool(f, "tool") &&
                MP4AddUdtaUuid(f, ExtendedType, Cover.data(), 5000);
     },
     "moov.udta.uuid"},
};

class OutOfMemory : public ::testing::Test {
protected:
    MP4FileHandle Create()
    {
        MP4FileHandle file = MP4CreateEx(temp.c_str());
        EXPECT_NE(file, MP4_INVALID_FILE_HANDLE);
        const MP4TrackId track = MP4AddAudioTrack(file, 44100, MP4_INVALID_DURATION);
        const uint8_t sample[5] = {1, 2, 3, 4, 5};
        EXPECT_TRUE(MP4WriteSample(file, track, sample, 5, 1024));
        return file;
    }
    // Closes and optimises into the final name; whether the final file is new.
    bool Finish(MP4FileHandle file)
    {
        MP4Close(file);
        const bool optimized = MP4Optimize(temp.c_str(), final.c_str());
        MP4RemoveFile(temp.c_str());
        EXPECT_FALSE(std::filesystem::exists(temp));
        return optimized;
    }

    testcommon::TempFolder dir;
    std::string temp = (dir / "out.m4a.tmp").string();
    std::string final = (dir / "out.m4a").string();
};

TEST_F(OutOfMemory, AnOperationShortOfMemoryFailsTheClose)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        uint64_t nth = 1;
        for (; nth < testcommon::AllocationSweepLimit; ++nth) {
            WriteAll(final, OlderFile);
            MP4FileHandle file = Create();
            bool stored = false;
            const bool failed =
                testcommon::RunWithNthAllocationFailing(nth, [&] { stored = c.store(file); });
            if (!failed) {
                // Every allocation of the operation has failed once; with memory it stores.
                EXPECT_TRUE(stored);
                ASSERT_TRUE(Finish(file));
                EXPECT_FALSE(FindBox(ReadBytes(final), c.box).empty());
                break;
            }
            EXPECT_FALSE(stored) << nth;
            EXPECT_FALSE(Finish(file)) << nth;
            EXPECT_EQ(ReadBytes(final), OlderFile) << nth;
        }
        EXPECT_GT(nth, 1u) << "the operation allocated nothing";
    }
}

// The close and the optimise pass short of memory fail as any failure does: nothing is
// thrown out of them, the closed file goes with its hold (none is left that no one could
// let go), and an older final file stays unless a whole new one replaced it.
TEST_F(OutOfMemory, ACloseOrPassShortOfMemoryFailsAndLeavesNoWorkingFile)
{
    const struct {
        const char* what;
        bool closeShort;  // else the pass
    } steps[] = {{"close", true}, {"optimise pass", false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        uint64_t nth = 1;
        for (; nth < testcommon::AllocationSweepLimit; ++nth) {
            WriteAll(final, OlderFile);
            MP4FileHandle file = Create();
            EXPECT_TRUE(MP4SetMetadataName(file, "A title"));
            bool optimized = false;
            bool failed;
            if (step.closeShort) {
                failed = testcommon::RunWithNthAllocationFailing(nth, [&] { MP4Close(file); });
                optimized = MP4Optimize(temp.c_str(), final.c_str());
            } else {
                MP4Close(file);
                failed = testcommon::RunWithNthAllocationFailing(nth, [&] {
                    EXPECT_NO_THROW(optimized = MP4Optimize(temp.c_str(), final.c_str()));
                });
            }
            MP4RemoveFile(temp.c_str());
            EXPECT_FALSE(std::filesystem::exists(temp)) << nth;
            // A failed allocation that the C++ library copes with (a sort's buffer) fails
            // nothing: the file is then finished whole.
            if (optimized)
                EXPECT_FALSE(FindBox(ReadBytes(final), "moov.udta.meta.ilst.\xA9nam").empty());
            else
                EXPECT_EQ(ReadBytes(final), OlderFile) << nth;
            if (!failed) {
                EXPECT_TRUE(optimized);
                break;
            }
        }
        EXPECT_GT(nth, 1u) << "the step allocated nothing";
        // The pass leaves none of its own temporary files either.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// Arguments the library refuses leave out that one value; the file is still good.
TEST_F(OutOfMemory, RefusedValuesAreSkippedAndTheFileIsKept)
{
    WriteAll(final, OlderFile);
    MP4FileHandle file = Create();
    EXPECT_FALSE(MP4SetMetadataCoverArt(file, nullptr, 5));
    EXPECT_FALSE(MP4SetMetadataName(file, nullptr));
    EXPECT_FALSE(MP4SetMetadataFreeForm(file, nullptr, Cover.data(), 3));
    EXPECT_FALSE(MP4AddUdtaUuid(file, nullptr, nullptr, 0));
    EXPECT_FALSE(MP4SetTrackIntegerProperty(file, 99, "mdia.mdhd.timeScale", 1));
    EXPECT_TRUE(MP4SetMetadataName(file, "kept"));
    ASSERT_TRUE(Finish(file));
    const std::vector<uint8_t> written = ReadBytes(final);
    EXPECT_FALSE(FindBox(written, "moov.udta.meta.ilst.\xA9nam").empty());
    EXPECT_TRUE(FindBox(written, "moov.udta.meta.ilst.covr").empty());
}

}  // namespace
