// Converts the WAV's samples to the format a plug-in negotiated (sample type, channel
// count, rate) with libswresample, piece by piece.
#pragma once

#include <cstdint>
#include <functional>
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

    // The most output frames converted at once, whatever the rate ratio: a read of a
    // few thousand frames at 1 Hz turned into 44100 Hz would otherwise take gigabytes.
    static constexpr int PieceFrames = 4096;
    // Takes one piece of converted PCM (at most PieceFrames frames); false stops the
    // conversion, which then fails with the error the sink left.
    using PieceSink = std::function<bool(const uint8_t* pcm, size_t bytes)>;

    bool setup(const WavInfo& input, const PcmFormat& output, std::string& error);
    // Converts frames input frames, handing the result to sink piece by piece.
    bool convert(const uint8_t* input, size_t frames, const PieceSink& sink, std::string& error);
    // Hands on what the resampler still holds at the end of the input.
    bool flush(const PieceSink& sink, std::string& error);

    uint32_t outputFrameBytes() const { return outputFrameBytes_; }

private:
    bool run(const uint8_t* input, int frames, const PieceSink& sink, std::string& error);
    bool deliver(int frames, const PieceSink& sink);

    SwrContext* swr_ = nullptr;
    int outputChannels_ = 0;
    int convertedSampleBytes_ = 0;  // bytes per sample as swresample writes them
    // Integer output narrower than the source: swresample writes 32-bit integers (or
    // doubles for a float source) and the host rounds them to this many bits after.
    int roundToBits_ = 0;
    bool roundFromFloat_ = false;
    uint32_t outputFrameBytes_ = 0;
    std::vector<uint8_t> converted_;
    std::vector<uint8_t> piece_;
};

// Whether the WAV's channels can be mixed down to the one or two that the plug-ins take:
// the speaker of each must be known, from the file's channel mask or the usual layout of
// that many channels. False with error naming the counts the host takes.
bool CanMixDown(const WavInfo& input, std::string& error);

// The nearest step of a bits-wide integer sample (8, 16 or 24), halves away from zero,
// held at full scale: from a 32-bit integer sample, or from a float one of full scale 1.0.
int32_t RoundSample(int32_t sample, int bits);
int32_t RoundSample(double sample, int bits);

// A human-readable form of a negotiated format, such as "float32 2ch 44100 Hz".
std::string DescribeFormat(const PcmFormat& format);

}  // namespace riplhost
