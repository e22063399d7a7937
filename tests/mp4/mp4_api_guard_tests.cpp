// Nothing thrown inside the library leaves its C interface, whatever its type: a box
// maker that a component registers may throw anything, and the operation that made the
// box answers its failure instead.
#include <functional>
#include <stdexcept>

#include "mp4.h"
#include "mp4_atom_factory.h"
#include "mp4_error.h"
#include "mp4_test_support.h"

namespace {

// Not derived from std::exception: what a component's own code might throw.
struct ComponentFailure {
    int code;
};

// The box the throwing makers are registered for; nothing else in these tests uses it.
const char ThrowingType[] = "xthw";
std::function<void()> throwNext;

MP4Atom* ThrowingMaker(const char*)
{
    throwNext();
    return nullptr;
}

// A closed file of the library with a child of 'moov' that the throwing maker makes.
std::vector<uint8_t> FileWithThrowingBox(const testcommon::TempFolder& dir)
{
    const std::string temp = (dir / "made.m4a.tmp").string();
    MP4FileHandle file = MP4CreateEx(temp.c_str());
    const MP4TrackId track = MP4AddAudioTrack(file, 44100, 1024);
    const uint8_t sample[4] = {1, 2, 3, 4};
    MP4WriteSample(file, track, sample, sizeof sample);
    MP4Close(file);
    std::vector<uint8_t> bytes = ReadBytes(temp);
    MP4RemoveFile(temp.c_str());
    AppendToMoov(&bytes, Box(ThrowingType, Bytes({0, 0, 0, 0})));
    return bytes;
}

TEST(ApiGuard, WhateverABoxMakerThrowsIsTheOperationsFailure)
{
    const struct {
        const char* what;
        std::function<void()> raise;
    } cases[] = {
        {"an integer", [] { throw 7; }},
        {"a type of the component's own", [] { throw ComponentFailure{3}; }},
        {"a standard exception", [] { throw std::logic_error("maker"); }},
        {"the library's error", [] { MP4Throw("maker", "refused"); }},
    };
    testcommon::TempFolder dir;
    const std::string path = (dir / "in.m4a").string();
    const std::string out = (dir / "out.m4a").string();
    WriteAll(path, FileWithThrowingBox(dir));
    ASSERT_TRUE(MP4RegisterAtomMaker("moov", ThrowingType, ThrowingMaker));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        throwNext = c.raise;
        MP4FileHandle file = MP4_INVALID_FILE_HANDLE;
        EXPECT_NO_THROW(file = MP4Read(path.c_str()));
        EXPECT_EQ(file, MP4_INVALID_FILE_HANDLE);
        bool optimized = true;
        EXPECT_NO_THROW(optimized = MP4Optimize(path.c_str(), out.c_str()));
        EXPECT_FALSE(optimized);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
