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
    // Hands on what the resampler still holds at the end of the input, so that the output
    // holds every input frame at the output rate (FramesDue, give or take one). Fails with
    // error when fewer frames came out.
    bool flush(const PieceSink& sink, std::string& error);

    uint32_t outputFrameBytes() const { return outputFrameBytes_; }
    // The output frames the input converted so far comes to: its length at the output
    // rate, rounded to the nearest frame.
    uint64_t framesDue() const;
    uint64_t framesDelivered() const { return delivered_; }

private:
    bool run(const uint8_t* input, int frames, const PieceSink& sink, std::string& error);
    bool drain(const PieceSink& sink, std::string& error);
    bool padWithSilence(const PieceSink& sink, std::string& error);
    bool deliver(int frames, const PieceSink& sink);

    SwrContext* swr_ = nullptr;
    uint32_t inputRate_ = 0;
    uint32_t outputRate_ = 0;
    uint64_t consumed_ = 0;   // input frames handed to the resampler
    uint64_t delivered_ = 0;  // output frames handed to the sink
    // Output past this many frames is dropped: the silence that carries a short input
    // through the resampler's filter is not part of the audio.
    uint64_t deliverLimit_ = UINT64_MAX;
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
