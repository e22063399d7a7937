// Converts the WAV's samples to the format a plug-in negotiated (sample type, channel
// count, rate) with libswresample, piece by piece.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin_loader.h"
#include "wav_reader.h"

struct SwrContext;

namespace riplhost {

class PcmConverter {
public:
    PcmConverter() = default;
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    bool setup(const WavInfo& input, const PcmFormat& output, std::string& error);
    // Appends the converted bytes of frames input frames to out.
    bool convert(const uint8_t* input, size_t frames, std::vector<uint8_t>& out, std::string& error);
    // Appends what the resampler still holds at the end of the input.
    bool flush(std::vector<uint8_t>& out, std::string& error);

    uint32_t outputFrameBytes() const { return outputFrameBytes_; }

private:
    bool run(const uint8_t* input, int frames, std::vector<uint8_t>& out, std::string& error);

    SwrContext* swr_ = nullptr;
    int inputRate_ = 0;
    int outputRate_ = 0;
    int outputChannels_ = 0;
    int convertedSampleBytes_ = 0;  // bytes per sample as swresample writes them
    bool pack24_ = false;           // a 24-bit request: swresample writes 32 bits, packed after
    uint32_t outputFrameBytes_ = 0;
    std::vector<uint8_t> scratch_;
};

// A human-readable form of a negotiated format, such as "float32 2ch 44100 Hz".
std::string DescribeFormat(const PcmFormat& format);

}  // namespace riplhost
