// A chunk of more than 2 GiB before the samples (a long list, padding a tool leaves) is
// skipped whole: the seek must not wrap where the system's long is 32 bits. The file is
// sparse, so the gap costs no disk space.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_folder.h"
#include "host_platform.h"
#include "wav_reader.h"

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void PutId(std::vector<uint8_t>& out, const char* id)
{
    out.insert(out.end(), id, id + 4);
}

TEST(WavLargeChunk, SamplesAfterAChunkOfMoreThanTwoGibibytesAreFound)
{
    const uint32_t gapBytes = 0x90000000u;  // 2.25 GiB
    const std::vector<uint8_t> samples = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> head;
    PutId(head, "RIFF");
    Put32(head, 0xFFFFFFFFu);
    PutId(head, "WAVE");
    PutId(head, "fmt ");
    Put32(head, 16);
    const uint8_t format[16] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
    head.insert(head.end(), format, format + 16);
    PutId(head, "JUNK");
    Put32(head, gapBytes);
    std::vector<uint8_t> tail;
    PutId(tail, "data");
    Put32(tail, uint32_t(samples.size()));
    tail.insert(tail.end(), samples.begin(), samples.end());

    // The folder goes with the file whatever the test's end, so no 2.25 GiB file stays behind.
    testcommon::TempFolder dir;
    const auto path = dir / "large-chunk.wav";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.string().c_str(), "wb"),
                                                         &std::fclose);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(head.data(), 1, head.size(), file.get()), head.size());
    ASSERT_TRUE(
        riplhost::platform::SeekFile(file.get(), int64_t(head.size()) + gapBytes, SEEK_SET));
    ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), file.get()), tail.size());
    ASSERT_EQ(std::fclose(file.release()), 0);

    {
        riplhost::WavReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(path.string(), error)) << error;
        EXPECT_EQ(reader.info().dataOffset, head.size() + gapBytes + 8);
        EXPECT_EQ(reader.info().frames, 2u);
        std::vector<uint8_t> out;
        size_t frames = 0;
        ASSERT_TRUE(reader.read(16, out, frames, error)) << error;
        EXPECT_EQ(frames, 2u);
        out.resize(frames * 4);
        EXPECT_EQ(out, samples);
        ASSERT_TRUE(reader.rewind(error)) << error;
        ASSERT_TRUE(reader.read(16, out, frames, error)) << error;
        EXPECT_EQ(frames, 2u);
    }
}

}  // namespace
