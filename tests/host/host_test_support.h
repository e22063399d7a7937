// Helpers of the host's tests: a fresh folder, WAV files made on the spot, running
// riplhost as its own process and reading what the fixture plug-in recorded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/temp_folder.h"
#include "common/whole_file.h"

namespace hosttest {

namespace fs = std::filesystem;

// What a test WAV is made of: its format, length and the sine it carries.
struct WavShape {
    uint16_t formatTag = 1;  // 1 integer PCM, 3 float, 6 A-law...
    uint16_t bits = 16;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint32_t frames = 44100;
    double amplitude = 0.5;
    double frequency = 1000.0;
    bool extensible = false;
    uint32_t channelMask = 0;  // with extensible
    bool listChunk = false;    // an odd-sized LIST chunk between fmt and data
};

// Writes a sine of shape.amplitude (full scale 1.0) on every channel.
void WriteWav(const fs::path& path, const WavShape& shape);

// Pieces of hand-made WAV files, little-endian.
void Put16(std::vector<uint8_t>& bytes, uint16_t value);
void Put32(std::vector<uint8_t>& bytes, uint32_t value);
void PutChunk(std::vector<uint8_t>& bytes, const char* id, uint32_t size,
              const std::vector<uint8_t>& body);
// The 16-byte body of a 'fmt ' chunk.
std::vector<uint8_t> FmtBody(uint16_t formatTag, uint16_t channels, uint16_t bits,
                             uint32_t rate = 44100);
// "RIFF", the given size field, "WAVE", then the chunks.
std::vector<uint8_t> Riff(uint32_t riffSize, const std::vector<uint8_t>& chunks);
using testcommon::ReadBytes;
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes);

struct RunResult {
    int exitCode = -1;  // 128 + signal when killed
    std::string out, err;
};

struct RunOptions {
    // XDG_CONFIG_HOME is a fresh folder of the run unless given here.
    std::map<std::string, std::string> env{};
    fs::path cwd{};
    fs::path program{};  // riplhost of the build unless given
};

// Starts riplhost, its output and errors kept in outFile and errFile; the caller waits with
// FinishHost.
testcommon::ChildProcess StartHost(const std::vector<std::string>& args, const RunOptions& options,
                                   const fs::path& outFile, const fs::path& errFile);
// Waits for riplhost to end. A sanitizer's report in what it wrote fails the test whatever
// exit status the test expects.
RunResult FinishHost(testcommon::ChildProcess& host);
RunResult RunHost(const std::vector<std::string>& args, const RunOptions& options = {});

std::vector<std::string> ReadLines(const fs::path& path);
// Lines that start with prefix.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& prefix);
// The value of " key=" in a log line.
std::string Field(const std::string& line, const std::string& key);

}  // namespace hosttest
