// Helpers shared by the HE-AAC encoder tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "heaac/heaac_encoder.h"

namespace heaac_test {

// Reads big-endian bit fields, as the AudioSpecificConfig is written.
class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) { }
    uint32_t Read(unsigned count);
    size_t position() const { return position_; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
};

// Interleaved sine of the given frequency and amplitude, the same in every channel.
std::vector<float> Sine(uint32_t sampleRate, uint32_t channels, uint32_t samplesPerChannel,
                        double frequency, float amplitude);

struct EncodeResult {
    std::vector<uint8_t> stream;  // every access unit, in order
    std::vector<uint32_t> unitSizes;
    uint32_t accessUnits = 0;
    uint64_t consumedPerChannel = 0;
    uint32_t drainUnits = 0;
};

// Feeds the samples in pieces of `piece` samples per channel the way the plug-in does
// (re-offering what the encoder did not take), then drains until nothing more comes.
EncodeResult EncodeAll(HeAacEncoderHandle encoder, const std::vector<float>& samples,
                       uint32_t channels, uint32_t piece);

// Normalised correlation of the decoded first channel (interleaved, full scale 1.0) with
// the input channel, at the best lag within `period` samples around `delay`.
double BestCorrelation(const std::vector<float>& input, const std::vector<float>& decoded,
                       uint32_t decodedChannels, uint32_t delay, uint32_t period);

}  // namespace heaac_test
