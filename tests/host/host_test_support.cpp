/*
 * Builds WAV byte images for tests, runs riplhost as a child process, and picks values out of the
 * lines it logs. WAV files come either in hand-assembled pieces (Put16, Put32, PutChunk, FmtBody
 * and Riff, which only append bytes) or whole from a WavShape through WriteWav. StartHost launches
 * the host with its output and errors sent to files, and FinishHost waits for it and collects
 * both. RunHost does the two in one call, inside a temporary folder.
 */
#include "host_test_support.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace hosttest {

// Little-endian, low byte first: 0x1234 appends 0x34 then 0x12.
void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void PutChunk(std::vector<uint8_t>& b, const char* id, uint32_t size,
              const std::vector<uint8_t>& body)
{
    // Copies exactly four bytes of id, with no terminator.
    b.insert(b.end(), id, id + 4);
    // The size is written as given, not taken from body, so a test can declare a size that does
    // not match the bytes.
    Put32(b, size);
    b.insert(b.end(), body.begin(), body.end());
}

std::vector<uint8_t> FmtBody(uint16_t formatTag, uint16_t channels, uint16_t bits, uint32_t rate)
{
    std::vector<uint8_t> b;
    Put16(b, formatTag);
    Put16(b, channels);
    Put32(b, rate);
    // Byte rate and block align for 44100 Hz stereo 16-bit: 44100*2*16/8 = 176400 and 2*16/8 = 4.
    Put32(b, rate * channels * bits / 8);
    Put16(b, uint16_t(channels * bits / 8));
    Put16(b, bits);
    return b;
}

std::vector<uint8_t> Riff(uint32_t riffSize, const std::vector<uint8_t>& chunks)
{
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    // The size is written as given, so callers can state a wrong RIFF size.
    Put32(b, riffSize);
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

void WriteWav(const fs::path& path, const WavShape& shape)
{
    const uint32_t blockAlign = shape.channels * (shape.bits / 8);
    const uint32_t dataBytes = shape.frames * blockAlign;
    std::vector<uint8_t> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // Plain PCM takes a 16-byte fmt body, other tags take 18 (the extra two bytes are a zero
    // extension size), and extensible takes 40.
    const uint32_t fmtSize = shape.extensible ? 40 : (shape.formatTag == 1 ? 16 : 18);
    // RIFF size is "WAVE" (4) + fmt header (8) + fmtSize + data header (8) + dataBytes, plus 12
    // for the LIST chunk (8 header + 3 bytes padded to 4). The default shape gives 4+8+16+8+176400
    // = 176436.
    Put32(b, 4 + 8 + fmtSize + 8 + dataBytes + (shape.listChunk ? 12 : 0));
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(b, fmtSize);
    Put16(b, shape.extensible ? 0xFFFE : shape.formatTag);
    Put16(b, shape.channels);
    Put32(b, shape.rate);
    Put32(b, shape.rate * blockAlign);
    Put16(b, uint16_t(blockAlign));
    Put16(b, shape.bits);
    if (shape.extensible) {
        // The extension of an extensible fmt is 22 bytes: valid bits, channel mask, then a 16-byte
        // sub-format led by the format tag.
        Put16(b, 22);
        Put16(b, shape.bits);
        Put32(b, shape.channelMask);
        Put16(b, shape.formatTag);
        b.insert(b.end(), {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38,
                           0x9B, 0x71});
    } else if (fmtSize == 18) {
        Put16(b, 0);
    }
    if (shape.listChunk) {
        b.insert(b.end(), {'L', 'I', 'S', 'T'});
        // The odd size 3 makes a reader skip the pad byte to find the data chunk.
        Put32(b, 3);
        b.insert(b.end(), {'a', 'b', 'c', 0});  // three bytes and the pad byte
    }
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, dataBytes);
    b.reserve(b.size() + dataBytes);
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < shape.frames; ++i) {
        // The sine's phase depends only on the frame index, so every channel of a frame carries
        // the same sample.
        const double s = shape.amplitude * std::sin(2 * pi * shape.frequency * i / shape.rate);
        for (uint16_t c = 0; c < shape.channels; ++c) {
            if (shape.formatTag == 3 && shape.bits == 32) {
                float f = float(s);
                uint32_t v;
                std::memcpy(&v, &f, 4);
                Put32(b, v);
            } else if (shape.formatTag == 3 && shape.bits == 64) {
                uint64_t v;
                std::memcpy(&v, &s, 8);
                // The 64-bit float pattern is written low word first, keeping the file
                // little-endian.
                Put32(b, uint32_t(v));
                Put32(b, uint32_t(v >> 32));
            } else if (shape.bits == 16) {
                Put16(b, uint16_t(int16_t(std::lround(s * 32767))));
            } else if (shape.bits == 24) {
                const int32_t v = int32_t(std::lround(s * 8388607));
                b.push_back(uint8_t(v));
                b.push_back(uint8_t(v >> 8));
                b.push_back(uint8_t(v >> 16));
            } else if (shape.bits == 32) {
                Put32(b, uint32_t(int32_t(std::llround(s * 2147483647.0))));
            } else if (shape.formatTag == 1 && shape.bits == 8) {
                // 8-bit PCM is unsigned: silence is 128 and amplitude 0.5 peaks at 128+64 = 192.
                b.push_back(uint8_t(128 + std::lround(s * 127)));
            } else {  // 8-bit A-law and friends only need the right size
                b.push_back(uint8_t(0x55));
            }
        }
    }
    WriteBytes(path, b);
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    // Opening the stream truncates any file already at path.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

testcommon::ChildProcess StartHost(const std::vector<std::string>& args, const RunOptions& options,
                                   const fs::path& outFile, const fs::path& errFile)
{
    testcommon::ChildOptions child{options.env, options.cwd};
    // Stored settings of the machine's user never reach a test: each run gets an empty
    // settings folder unless the test names one.
    if (!child.env.count("XDG_CONFIG_HOME"))
        child.env["XDG_CONFIG_HOME"] = (outFile.parent_path() / "config").string();
    // The program's path is argv[0], and the test's args follow it.
    std::vector<std::string> argv = {options.program.empty() ? RIPLHOST_PATH
                                                             : options.program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testcommon::ChildProcess(argv, outFile, errFile, child);
}

RunResult FinishHost(testcommon::ChildProcess& host)
{
    RunResult result;
    result.exitCode = host.Wait();
    result.out = host.Output();
    result.err = host.Errors();
    return result;
}

RunResult RunHost(const std::vector<std::string>& args, const RunOptions& options)
{
    testcommon::TempFolder capture;
    // The host is waited for and its output collected before capture, which holds the out and err
    // files, goes out of scope.
    testcommon::ChildProcess host = StartHost(args, options, capture / "out", capture / "err");
    return FinishHost(host);
}

std::vector<std::string> ReadLines(const fs::path& path)
{
    std::vector<std::string> lines;
    // A missing file yields no lines rather than an error.
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& prefix)
{
    std::vector<std::string> found;
    for (const auto& line : lines)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

std::string Field(const std::string& line, const std::string& key)
{
    // The leading space stops "key=" from matching inside a longer key such as "xkey=". A key at
    // the very start of a line is never found.
    const std::string marker = " " + key + "=";
    const auto at = line.find(marker);
    if (at == std::string::npos)
        return {};
    const auto start = at + marker.size();
    const auto end = line.find(' ', start);
    // In "DeinitCompress finished=0 x=1", key "finished" gives "0". An absent key returns an empty
    // string, the same as an empty value.
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace hosttest
