/*
 * Helpers for the HE-AAC encoder tests: a bit reader over a byte vector, an interleaved sine
 * generator, a loop that pushes samples through an encoder and then drains it, and a correlation
 * search over lags. EncodeAll gathers the encoder's output into one stream and records the size of
 * each access unit. BestCorrelation then compares the input with a decoding of that stream. The
 * reader keeps its position across calls, so fields must be read in the order they were written.
 */
#include "heaac_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

namespace heaac_test {

// Reads count bits, most significant first, each appended at the low end of value; bit position_
// counts from the top of byte position_/8, so position 0 is bit 7 of byte 0. A read past the end
// throws with position_ already moved over the bits taken.
uint32_t BitReader::Read(unsigned count)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++position_) {
        const size_t byte = position_ / 8;
        if (byte >= bytes_.size())
            throw std::out_of_range("read past the end");
        // Example: at position 10 this takes byte 1 shifted right by 5, its third bit from the
        // top.
        value = (value << 1) | ((bytes_[byte] >> (7 - position_ % 8)) & 1u);
    }
    return value;
}

std::vector<float> Sine(uint32_t sampleRate, uint32_t channels, uint32_t samplesPerChannel,
                        double frequency, float amplitude)
{
    // One frame of channels samples per instant; the cast to size_t keeps the product from
    // overflowing 32 bits.
    std::vector<float> samples(static_cast<size_t>(samplesPerChannel) * channels);
    for (uint32_t i = 0; i < samplesPerChannel; ++i) {
        // Phase 2π·f·i/rate: at 48000 Hz a 1000 Hz tone repeats every 48 samples.
        const float value =
            amplitude *
            static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate));
        for (uint32_t c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i) * channels + c] = value;
    }
    return samples;
}

EncodeResult EncodeAll(HeAacEncoderHandle encoder, const std::vector<float>& samples,
                       uint32_t channels, uint32_t piece)
{
    EncodeResult result;
    // Each call's output is taken as one access unit; the size is passed so the encoder reports
    // how many bytes it wrote.
    std::vector<uint8_t> output(1536);
    // total, offset and consumed all count samples per channel, so the data pointer steps by
    // offset * channels.
    const uint64_t total = samples.size() / channels;
    uint64_t offset = 0;
    while (offset < total) {
        // Offers at most piece samples per channel; what the encoder did not take is offered again
        // on the next pass, because offset only moves by consumed.
        const uint32_t offered = static_cast<uint32_t>(std::min<uint64_t>(piece, total - offset));
        uint32_t consumed = 99999, bytes = 99999;
        if (HeAacEncoderEncode(encoder, samples.data() + offset * channels, offered, &consumed,
                               output.data(), output.size(), &bytes) != 0)
            throw std::runtime_error("encode failed");
        if (consumed > offered)
            throw std::runtime_error("consumed more than offered");
        // A call that takes nothing and gives nothing would repeat forever.
        if (consumed == 0 && bytes == 0)
            throw std::runtime_error("encoder stalled");
        offset += consumed;
        result.consumedPerChannel += consumed;
        if (bytes > 0) {
            result.stream.insert(result.stream.end(), output.begin(), output.begin() + bytes);
            result.unitSizes.push_back(bytes);
            ++result.accessUnits;
        }
    }
    // Drain with empty calls until one gives no bytes; each call that gives bytes counts as a
    // drain unit, and 64 calls bound the loop.
    for (int call = 0; call < 64; ++call) {
        uint32_t consumed = 99999, bytes = 99999;
        const float unused = 0.0f;
        // The return value is not checked here; consumed and bytes alone decide.
        HeAacEncoderEncode(encoder, &unused, 0, &consumed, output.data(), output.size(), &bytes);
        if (consumed != 0)
            throw std::runtime_error("an empty block consumed samples");
        if (bytes == 0)
            return result;
        result.stream.insert(result.stream.end(), output.begin(), output.begin() + bytes);
        result.unitSizes.push_back(bytes);
        ++result.accessUnits;
        ++result.drainUnits;
    }
    throw std::runtime_error("the drain did not end");
}

// Returns the largest cosine of input samples 4096 to 12287 against the decoded first channel at
// any lag in delay ± period, or -1 when no lag had two non-silent windows.
double BestCorrelation(const std::vector<float>& input, const std::vector<float>& decoded,
                       uint32_t decodedChannels, uint32_t delay, uint32_t period)
{
    const size_t start = 4096, count = 8192;  // past the encoder's start-up
    double best = -1.0;
    // Example: delay 2048 and period 1024 try lags 1024 to 3072, 2049 lags in all.
    for (int64_t lag = int64_t{delay} - period; lag <= int64_t{delay} + period; ++lag) {
        double sumXY = 0, sumXX = 0, sumYY = 0;
        for (size_t i = start; i < start + count; ++i) {
            const double x = input[i];
            const size_t at =
                (static_cast<size_t>(lag + static_cast<int64_t>(i))) * decodedChannels;
            // Lags only grow, so once the window runs past the decoded data no later lag fits and
            // the best so far is returned.
            if (at >= decoded.size())
                return best;
            const double y = decoded[at];
            sumXY += x * y;
            sumXX += x * x;
            sumYY += y * y;
        }
        // A silent window on either side has no defined correlation and is skipped.
        if (sumXX > 0 && sumYY > 0)
            best = std::max(best, sumXY / std::sqrt(sumXX * sumYY));
    }
    return best;
}

}  // namespace heaac_test
