// Reads a RIFF/WAVE file as a stream of PCM frames. The whole header is checked when
// the file is opened, so a bad input is refused before any output exists.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace riplhost {

// The most channels a WAV given to the host may have.
inline constexpr uint32_t MaxWavChannels = 64;

// How the samples come out of the reader: 24-bit integers are widened to 32 bits.
enum class WavSampleType { U8, S16, S32, F32, F64 };

struct WavInfo {
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;  // as stored
    uint32_t blockAlign = 0;     // bytes per stored frame
    uint32_t channelMask = 0;    // from WAVE_FORMAT_EXTENSIBLE, else 0
    bool isFloat = false;
    WavSampleType sampleType = WavSampleType::S16;
    uint64_t dataOffset = 0;
    uint64_t dataBytes = 0;
    uint64_t frames = 0;
    uint32_t bytesPerOutputSample() const;
};

class WavReader {
public:
    WavReader() = default;
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Opens and checks the file; on failure returns false and error names the fault.
    bool open(const std::string& path, std::string& error);
    const WavInfo& info() const { return info_; }

    // Reads up to maxFrames frames as interleaved samples of info().sampleType into out
    // (resized). Returns the frames read; 0 at the end. False on a read error.
    bool read(size_t maxFrames, std::vector<uint8_t>& out, size_t& frames, std::string& error);
    // Back to the first frame (for a second pass).
    bool rewind(std::string& error);
    uint64_t framesRead() const { return framesRead_; }

private:
    std::FILE* file_ = nullptr;
    WavInfo info_;
    uint64_t framesRead_ = 0;
    std::vector<uint8_t> raw_;
};

}  // namespace riplhost
