#include "pcm_converter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace riplhost {
namespace {

AVSampleFormat InputSampleFormat(WavSampleType type)
{
    switch (type) {
    case WavSampleType::U8:
        return AV_SAMPLE_FMT_U8;
    case WavSampleType::S16:
        return AV_SAMPLE_FMT_S16;
    case WavSampleType::S32:
        return AV_SAMPLE_FMT_S32;
    case WavSampleType::F32:
        return AV_SAMPLE_FMT_FLT;
    case WavSampleType::F64:
        return AV_SAMPLE_FMT_DBL;
    }
    return AV_SAMPLE_FMT_NONE;
}

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The speakers of the WAV's channels: from its channel mask when the mask names one
// speaker per channel, else the usual layout of that many channels (for some counts there
// is none, and the channels stay unnamed).
void InputLayout(const WavInfo& input, AVChannelLayout& layout)
{
    if (input.channelMask && std::popcount(input.channelMask) == int(input.channels))
        av_channel_layout_from_mask(&layout, input.channelMask);
    else
        av_channel_layout_default(&layout, int(input.channels));
}

// Whether swresample can mix channels of this layout into two: it must know the speaker of
// every channel, and mix them all (22.2 it takes for a smaller layout, dropping channels).
// Its complaint is kept off the terminal; the caller says what is wrong.
bool MixesToStereo(AVChannelLayout& layout)
{
    const AVChannelLayout dropsChannels = AV_CHANNEL_LAYOUT_22POINT2;
    if (av_channel_layout_compare(&layout, &dropsChannels) == 0)
        return false;
    SwrContext* swr = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    int rc = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, 48000, &layout,
                                 AV_SAMPLE_FMT_FLT, 48000, 0, nullptr);
    if (rc >= 0)
        rc = swr_init(swr);
    av_log_set_level(level);
    swr_free(&swr);
    return rc >= 0;
}

// "1 to 8 or 16": the channel counts whose usual layout mixes down.
std::string CountsThatMixDown()
{
    std::vector<std::pair<int, int>> ranges;
    for (int count = 1; count <= int(MaxWavChannels); ++count) {
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, count);
        const bool mixes = layout.order != AV_CHANNEL_ORDER_UNSPEC && MixesToStereo(layout);
        av_channel_layout_uninit(&layout);
        if (!mixes)
            continue;
        if (!ranges.empty() && ranges.back().second == count - 1)
            ranges.back().second = count;
        else
            ranges.push_back({count, count});
    }
    std::string text;
    for (size_t i = 0; i < ranges.size(); ++i) {
        const auto [first, last] = ranges[i];
        text += i == 0 ? "" : i + 1 == ranges.size() ? " or " : ", ";
        text += std::to_string(first);
        if (last > first)
            text += " to " + std::to_string(last);
    }
    return text;
}

}  // namespace

bool CanMixDown(const WavInfo& input, std::string& error)
{
    AVChannelLayout layout{};
    InputLayout(input, layout);
    const bool mixes = MixesToStereo(layout);
    av_channel_layout_uninit(&layout);
    if (mixes)
        return true;
    error = std::to_string(input.channels) +
            " channels whose speakers are not known or cannot all be mixed, which the host cannot "
            "mix down: it takes " +
            CountsThatMixDown() +
            " channels, or a WAVE_FORMAT_EXTENSIBLE channel mask that names the speaker of "
            "each channel";
    return false;
}

PcmConverter::~PcmConverter()
{
    swr_free(&swr_);
}

bool PcmConverter::setup(const WavInfo& input, const PcmFormat& output, std::string& error)
{
    swr_free(&swr_);
    AVSampleFormat outFormat = AV_SAMPLE_FMT_NONE;
    roundToBits_ = 0;
    roundFromFloat_ = false;
    if (output.sampleFormat == SampleFormatFloat && output.bits == 32) {
        outFormat = AV_SAMPLE_FMT_FLT;
    } else if (output.sampleFormat == SampleFormatInteger) {
        const uint32_t sourceBits = input.isFloat ? 64 : input.bytesPerOutputSample() * 8;
        if (output.bits == 32) {
            outFormat = AV_SAMPLE_FMT_S32;
        } else if ((output.bits == 8 || output.bits == 16) && sourceBits <= output.bits) {
            // Widening is exact: swresample writes the samples as they are.
            outFormat = output.bits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
        } else if (output.bits == 8 || output.bits == 16 || output.bits == 24) {
            // swresample narrows integers by cutting the low bits (half a step of offset);
            // the host rounds instead, so a 24-bit file of 16-bit samples stays exact.
            roundToBits_ = int(output.bits);
            roundFromFloat_ = input.isFloat;
            outFormat = input.isFloat ? AV_SAMPLE_FMT_DBL : AV_SAMPLE_FMT_S32;
        }
    }
    if (outFormat == AV_SAMPLE_FMT_NONE || output.channels == 0 || output.channels > 64 ||
        output.sampleRate == 0 || output.sampleRate > 768000) {
        error = "the plug-in asks for a format the host cannot deliver: " + DescribeFormat(output);
        return false;
    }

    AVChannelLayout inLayout{}, outLayout{};
    InputLayout(input, inLayout);
    av_channel_layout_default(&outLayout, int(output.channels));

    int rc =
        swr_alloc_set_opts2(&swr_, &outLayout, outFormat, int(output.sampleRate), &inLayout,
                            InputSampleFormat(input.sampleType), int(input.sampleRate), 0, nullptr);
    // A downmix is scaled so that it cannot go past full scale, for float output too.
    if (rc >= 0)
        rc = av_opt_set_double(swr_, "rematrix_maxval", 1.0, 0);
    if (rc >= 0 && input.channels == 1 && output.channels > 1) {
        // A mono source goes to every output channel at full level, not mixed down by 3 dB.
        std::vector<double> matrix(output.channels, 1.0);
        rc = swr_set_matrix(swr_, matrix.data(), 1);
    }
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc >= 0)
        rc = swr_init(swr_);
    if (rc < 0) {
        error = "cannot set up the conversion to " + DescribeFormat(output) + ": " + AvError(rc);
        swr_free(&swr_);
        return false;
    }
    inputRate_ = input.sampleRate;
    outputRate_ = uint32_t(output.sampleRate);
    consumed_ = 0;
    delivered_ = 0;
    deliverLimit_ = UINT64_MAX;
    outputChannels_ = int(output.channels);
    convertedSampleBytes_ = av_get_bytes_per_sample(outFormat);
    outputFrameBytes_ =
        output.channels * uint32_t(roundToBits_ ? roundToBits_ / 8 : convertedSampleBytes_);
    converted_.resize(size_t(PieceFrames) * size_t(outputChannels_) *
                      size_t(convertedSampleBytes_));
    return true;
}

bool PcmConverter::run(const uint8_t* input, int frames, const PieceSink& sink, std::string& error)
{
    // swresample keeps the input it has no room for; the calls with no new input convert
    // what it keeps, one piece at a time. A null input drains the resampler at the end.
    const uint8_t* inPlanes[1] = {input};
    while (true) {
        uint8_t* outPlanes[1] = {converted_.data()};
        const int produced =
            swr_convert(swr_, outPlanes, PieceFrames, input ? inPlanes : nullptr, frames);
        if (produced < 0) {
            error = "conversion failed: " + AvError(produced);
            return false;
        }
        if (produced > 0 && !deliver(produced, sink))
            return false;
        if (input ? produced < PieceFrames : produced == 0)
            return true;
        frames = 0;
    }
}

// Hands on what swresample has converted and keeps, without ending the input.
bool PcmConverter::drain(const PieceSink& sink, std::string& error)
{
    static const uint8_t noInput = 0;
    return run(&noInput, 0, sink, error);
}

// swresample gives output only once it holds about a filter's length of input, and its
// drain at the end carries less than that past the last input frame: an input shorter than
// the filter came out short or not at all. Silence after the input carries every input
// frame through the filter, and the output is cut where the input ends.
bool PcmConverter::padWithSilence(const PieceSink& sink, std::string& error)
{
    deliverLimit_ = framesDue();
    // About a piece of output per step. Going down in rate, the filter spans more input
    // frames, in proportion to the ratio; the bound is far past any filter's length.
    const uint64_t step =
        std::clamp<uint64_t>(uint64_t(PieceFrames) * inputRate_ / outputRate_, 1, PieceFrames);
    const uint64_t ratio = std::max<uint64_t>(1, (inputRate_ + outputRate_ - 1) / outputRate_);
    const uint64_t most = 1024 * ratio;
    for (uint64_t added = 0; delivered_ < deliverLimit_ && added < most; added += step) {
        const int rc = swr_inject_silence(swr_, int(step));
        if (rc < 0) {
            error = "conversion failed: " + AvError(rc);
            return false;
        }
        if (!drain(sink, error))
            return false;
    }
    return true;
}

bool PcmConverter::deliver(int frames, const PieceSink& sink)
{
    if (delivered_ >= deliverLimit_)
        return true;
    frames = int(std::min<uint64_t>(uint64_t(frames), deliverLimit_ - delivered_));
    delivered_ += uint64_t(frames);
    const size_t samples = size_t(frames) * size_t(outputChannels_);
    if (!roundToBits_)
        return sink(converted_.data(), samples * size_t(convertedSampleBytes_));
    const size_t sampleBytes = size_t(roundToBits_ / 8);
    piece_.resize(samples * sampleBytes);
    for (size_t i = 0; i < samples; ++i) {
        int32_t value;
        if (roundFromFloat_) {
            double sample;
            std::memcpy(&sample, &converted_[i * 8], 8);
            value = RoundSample(sample, roundToBits_);
        } else {
            int32_t sample;
            std::memcpy(&sample, &converted_[i * 4], 4);
            value = RoundSample(sample, roundToBits_);
        }
        uint8_t* at = &piece_[i * sampleBytes];
        if (sampleBytes == 1) {
            at[0] = uint8_t(value + 128);
            continue;
        }
        for (size_t b = 0; b < sampleBytes; ++b)
            at[b] = uint8_t(value >> (8 * b));
    }
    return sink(piece_.data(), piece_.size());
}

bool PcmConverter::convert(const uint8_t* input, size_t frames, const PieceSink& sink,
                           std::string& error)
{
    if (frames == 0)
        return true;
    consumed_ += frames;
    return run(input, int(frames), sink, error);
}

uint64_t PcmConverter::framesDue() const
{
    if (inputRate_ == 0)
        return 0;
    return uint64_t(av_rescale_rnd(int64_t(consumed_), outputRate_, inputRate_, AV_ROUND_NEAR_INF));
}

bool PcmConverter::flush(const PieceSink& sink, std::string& error)
{
    const uint64_t due = framesDue();
    // Longer inputs have given output before their end; swresample's own drain ends them.
    const bool shorterThanTheFilter = delivered_ == 0 && due > 0 && inputRate_ != outputRate_;
    if (!(shorterThanTheFilter ? padWithSilence(sink, error) : run(nullptr, 0, sink, error)))
        return false;
    // A file reported as written holds the whole input.
    if (delivered_ + 1 < due) {
        error = "resampling from " + std::to_string(inputRate_) + " Hz to " +
                std::to_string(outputRate_) + " Hz gave " + std::to_string(delivered_) +
                " of the " + std::to_string(due) + " sample frames due";
        return false;
    }
    return true;
}

int32_t RoundSample(int32_t sample, int bits)
{
    const int shift = 32 - bits;
    const int64_t half = int64_t(1) << (shift - 1);
    const int64_t magnitude = ((sample < 0 ? -int64_t(sample) : int64_t(sample)) + half) >> shift;
    const int64_t largest = (int64_t(1) << (bits - 1)) - 1;
    return int32_t(sample < 0 ? -magnitude : std::min(magnitude, largest));
}

int32_t RoundSample(double sample, int bits)
{
    const double fullScale = double(int64_t(1) << (bits - 1));
    const double rounded = std::round(sample * fullScale);
    if (std::isnan(rounded))
        return 0;
    return int32_t(std::clamp(rounded, -fullScale, fullScale - 1));
}

std::string DescribeFormat(const PcmFormat& f)
{
    std::string type = f.sampleFormat == SampleFormatFloat ? "float"
                       : f.sampleFormat == SampleFormatInteger
                           ? "int"
                           : "format " + std::to_string(f.sampleFormat) + " ";
    return type + std::to_string(f.bits) + " " + std::to_string(f.channels) + "ch " +
           std::to_string(f.sampleRate) + " Hz";
}

}  // namespace riplhost
