// WAV files as other tools write them: streamed through a pipe with the sizes left
// unknown, odd-sized last chunks without their pad byte, and files the reader must refuse.
#include <cstring>

#include <gtest/gtest.h>

#include "host_test_support.h"
#include "wav_reader.h"

namespace {

using namespace hosttest;

std::vector<uint8_t> Samples(size_t bytes)
{
    std::vector<uint8_t> s(bytes);
    for (size_t i = 0; i < bytes; ++i)
        s[i] = uint8_t(i * 37 + 11);
    return s;
}

struct Readable {
    const char* label;
    std::vector<uint8_t> file;
    std::vector<uint8_t> samples;  // what the reader must deliver
    uint32_t channels;
};

void PrintTo(const Readable& c, std::ostream* os)
{
    *os << c.label;
}

std::vector<Readable> ReadableCases()
{
    std::vector<Readable> cases;
    const auto pcm = Samples(4 * 1001);
    {
        // As FFmpeg writes to a pipe: both sizes 0xFFFFFFFF, an INFO list before the data.
        std::vector<uint8_t> c;
        PutChunk(c, "fmt ", 16, FmtBody(1, 2, 16));
        PutChunk(c, "LIST", 26, {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 14,  0,   0,   0,   'L',
                                 'a', 'v', 'f', '5', '9', '.', '2', '7', '.', '1', '0', '0', 0});
        PutChunk(c, "data", 0xFFFFFFFF, pcm);
        cases.push_back({"ffmpeg_pipe", Riff(0xFFFFFFFF, c), pcm, 2});
    }
    {
        // A data size of 0 in a RIFF of unknown size, as other pipe writers leave it.
        std::vector<uint8_t> c;
        PutChunk(c, "fmt ", 16, FmtBody(1, 2, 16));
        PutChunk(c, "data", 0, pcm);
        cases.push_back({"data_size_zero_riff_unknown", Riff(0xFFFFFFFF, c), pcm, 2});
    }
    {
        // Streamed with a stray byte at the end: only whole frames count.
        std::vector<uint8_t> c;
        PutChunk(c, "fmt ", 16, FmtBody(1, 2, 16));
        auto body = pcm;
        body.push_back(0x55);
        PutChunk(c, "data", 0xFFFFFFFF, body);
        cases.push_back({"pipe_with_partial_frame", Riff(0xFFFFFFFF, c), pcm, 2});
    }
    {
        // 8-bit mono of odd length, the last chunk, without its pad byte.
        const auto odd = Samples(1001);
        std::vector<uint8_t> c;
        PutChunk(c, "fmt ", 16, FmtBody(1, 1, 8));
        PutChunk(c, "data", 1001, odd);
        cases.push_back({"odd_data_without_pad", Riff(uint32_t(4 + c.size()), c), odd, 1});
    }
    {
        // An odd chunk after the data, the last in the file, without its pad byte.
        std::vector<uint8_t> c;
        PutChunk(c, "fmt ", 16, FmtBody(1, 2, 16));
        PutChunk(c, "data", uint32_t(pcm.size()), pcm);
        PutChunk(c, "id3 ", 3, {'I', 'D', '3'});
        cases.push_back(
            {"odd_trailing_chunk_without_pad", Riff(uint32_t(4 + c.size()), c), pcm, 2});
    }
    return cases;
}

class ReadableWav : public ::testing::TestWithParam<Readable> { };

TEST_P(ReadableWav, DeliversEveryWholeFrame)
{
    const auto& c = GetParam();
    testcommon::TempFolder dir;
    WriteBytes(dir / "in.wav", c.file);
    riplhost::WavReader reader;
    std::string error;
    ASSERT_TRUE(reader.open((dir / "in.wav").string(), error)) << error;
    EXPECT_EQ(reader.info().channels, c.channels);
    EXPECT_EQ(reader.info().frames, c.samples.size() / reader.info().blockAlign);
    std::vector<uint8_t> all, piece;
    size_t frames = 0;
    do {
        ASSERT_TRUE(reader.read(300, piece, frames, error)) << error;
        all.insert(all.end(), piece.begin(), piece.end());
    } while (frames > 0);
    EXPECT_TRUE(all == c.samples);
}

INSTANTIATE_TEST_SUITE_P(Writers, ReadableWav, ::testing::ValuesIn(ReadableCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// Through riplhost: a piped WAV reaches the plug-in whole, sample for sample.
TEST(PipedWav, EncodesToTheEndOfTheFile)
{
    testcommon::TempFolder dir;
    const auto cases = ReadableCases();
    WriteBytes(dir / "piped.wav", cases.at(0).file);
    const auto result = RunHost({"encode", (dir / "piped.wav").string(), "--plugin",
                                 FIXTURE_LOSSLESS_PATH, "-o", (dir / "out").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(ReadBytes(dir / "out.pcm") == cases.at(0).samples);
}

struct Refused {
    const char* label;
    std::vector<uint8_t> file;
    const char* message;
};

void PrintTo(const Refused& c, std::ostream* os)
{
    *os << c.label;
}

std::vector<Refused> RefusedCases()
{
    std::vector<Refused> cases;
    const auto pcm = Samples(4 * 100);
    {
        // A second fmt chunk would reinterpret the data: 16-bit stereo read as 8-bit mono.
        std::vector<uint8_t> c;
        PutChunk(c, "fmt ", 16, FmtBody(1, 2, 16));
        PutChunk(c, "fmt ", 16, FmtBody(1, 1, 8, 22050));
        PutChunk(c, "data", uint32_t(pcm.size()), pcm);
        cases.push_back({"two_fmt_chunks", Riff(uint32_t(4 + c.size()), c), "two fmt chunks"});
    }
    {
        // A data size past the end, with a known RIFF size, stays a truncated file.
        std::vector<uint8_t> c;
        PutChunk(c, "fmt ", 16, FmtBody(1, 2, 16));
        PutChunk(c, "data", 0x10000, pcm);
        cases.push_back(
            {"data_past_the_end", Riff(uint32_t(4 + 8 + 16 + 8 + 0x10000), c), "truncated"});
    }
    {
        // Chunk ids are shown as text only when they are printable.
        std::vector<uint8_t> c;
        PutChunk(c, "fmt ", 16, FmtBody(1, 2, 16));
        PutChunk(c, "\x01\xff\x1b[", 5000, pcm);
        cases.push_back({"binary_chunk_id", Riff(0, c), "truncated chunk 0x01FF1B5B"});
    }
    {
        std::vector<uint8_t> c;
        PutChunk(c, "fmt ", 16, FmtBody(1, 2, 16));
        PutChunk(c, "bext", 5000, pcm);
        cases.push_back({"text_chunk_id", Riff(0, c), "truncated chunk 'bext'"});
    }
    return cases;
}

class RefusedWav : public ::testing::TestWithParam<Refused> { };

TEST_P(RefusedWav, IsRefusedWithAClearMessage)
{
    const auto& c = GetParam();
    testcommon::TempFolder dir;
    WriteBytes(dir / "in.wav", c.file);
    fs::create_directory(dir / "out");
    const auto result = RunHost({"encode", (dir / "in.wav").string(), "--plugin",
                                 FIXTURE_LOSSLESS_PATH, "-o", (dir / "out").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    for (const char ch : result.err)
        EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << result.err;
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedWav, ::testing::ValuesIn(RefusedCases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
