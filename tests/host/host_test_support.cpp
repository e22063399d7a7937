#include "host_test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace hosttest {
namespace {

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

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
    b.insert(b.end(), id, id + 4);
    Put32(b, size);
    b.insert(b.end(), body.begin(), body.end());
}

std::vector<uint8_t> FmtBody(uint16_t formatTag, uint16_t channels, uint16_t bits, uint32_t rate)
{
    std::vector<uint8_t> b;
    Put16(b, formatTag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * channels * bits / 8);
    Put16(b, uint16_t(channels * bits / 8));
    Put16(b, bits);
    return b;
}

std::vector<uint8_t> Riff(uint32_t riffSize, const std::vector<uint8_t>& chunks)
{
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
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
    const uint32_t fmtSize = shape.extensible ? 40 : (shape.formatTag == 1 ? 16 : 18);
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
        Put32(b, 3);
        b.insert(b.end(), {'a', 'b', 'c', 0});  // three bytes and the pad byte
    }
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, dataBytes);
    b.reserve(b.size() + dataBytes);
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < shape.frames; ++i) {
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
                b.push_back(uint8_t(128 + std::lround(s * 127)));
            } else {  // 8-bit A-law and friends only need the right size
                b.push_back(uint8_t(0x55));
            }
        }
    }
    WriteBytes(path, b);
}

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

pid_t StartHost(const std::vector<std::string>& args, const RunOptions& options,
                const fs::path& outFile, const fs::path& errFile)
{
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (!options.env.count(key) && key != "XDG_CONFIG_HOME")
            envText.push_back(entry);
    }
    for (const auto& [key, value] : options.env)
        envText.push_back(key + "=" + value);
    // Stored settings of the machine's user never reach a test: each run gets an empty
    // settings folder unless the test names one.
    if (!options.env.count("XDG_CONFIG_HOME"))
        envText.push_back("XDG_CONFIG_HOME=" + (outFile.parent_path() / "config").string());
    std::vector<char*> envp, argv;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = options.program.empty() ? RIPLHOST_PATH : options.program.string();
    argv.push_back(program.data());
    std::vector<std::string> argsCopy = args;
    for (auto& a : argsCopy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string cwd = options.cwd.string();

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

RunResult FinishHost(pid_t pid, const fs::path& outFile, const fs::path& errFile)
{
    RunResult result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
    result.out = ReadText(outFile);
    result.err = ReadText(errFile);
    // A sanitizer report in riplhost fails the test whatever exit status it expects.
    if (result.err.find("Sanitizer") != std::string::npos ||
        result.err.find("runtime error:") != std::string::npos)
        ADD_FAILURE() << "riplhost reported:\n" << result.err;
    return result;
}

RunResult RunHost(const std::vector<std::string>& args, const RunOptions& options)
{
    testcommon::TempFolder capture;
    const pid_t pid = StartHost(args, options, capture / "out", capture / "err");
    return FinishHost(pid, capture / "out", capture / "err");
}

std::vector<std::string> ReadLines(const fs::path& path)
{
    std::vector<std::string> lines;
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
    const std::string marker = " " + key + "=";
    const auto at = line.find(marker);
    if (at == std::string::npos)
        return {};
    const auto start = at + marker.size();
    const auto end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace hosttest
