#include "pcm_converter.h"

#include <bit>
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

AVSampleFormat InputSampleFormat(WavSampleType type) {
    switch (type) {
        case WavSampleType::U8: return AV_SAMPLE_FMT_U8;
        case WavSampleType::S16: return AV_SAMPLE_FMT_S16;
        case WavSampleType::S32: return AV_SAMPLE_FMT_S32;
        case WavSampleType::F32: return AV_SAMPLE_FMT_FLT;
        case WavSampleType::F64: return AV_SAMPLE_FMT_DBL;
    }
    return AV_SAMPLE_FMT_NONE;
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

PcmConverter::~PcmConverter() { swr_free(&swr_); }

bool PcmConverter::setup(const WavInfo& input, const PcmFormat& output, std::string& error) {
    swr_free(&swr_);
    AVSampleFormat outFormat = AV_SAMPLE_FMT_NONE;
    pack24_ = false;
    if (output.sampleFormat == SampleFormatFloat && output.bits == 32) {
        outFormat = AV_SAMPLE_FMT_FLT;
    } else if (output.sampleFormat == SampleFormatInteger) {
        if (output.bits == 8) outFormat = AV_SAMPLE_FMT_U8;
        else if (output.bits == 16) outFormat = AV_SAMPLE_FMT_S16;
        else if (output.bits == 32) outFormat = AV_SAMPLE_FMT_S32;
        else if (output.bits == 24) {
            outFormat = AV_SAMPLE_FMT_S32;
            pack24_ = true;
        }
    }
    if (outFormat == AV_SAMPLE_FMT_NONE || output.channels == 0 || output.channels > 64 ||
        output.sampleRate == 0 || output.sampleRate > 768000) {
        error = "the plug-in asks for a format the host cannot deliver: " + DescribeFormat(output);
        return false;
    }

    AVChannelLayout inLayout{}, outLayout{};
    if (input.channelMask && std::popcount(input.channelMask) == int(input.channels))
        av_channel_layout_from_mask(&inLayout, input.channelMask);
    else
        av_channel_layout_default(&inLayout, int(input.channels));
    av_channel_layout_default(&outLayout, int(output.channels));

    int rc = swr_alloc_set_opts2(&swr_, &outLayout, outFormat, int(output.sampleRate), &inLayout,
                                 InputSampleFormat(input.sampleType), int(input.sampleRate), 0,
                                 nullptr);
    // A downmix is scaled so that it cannot go past full scale, for float output too.
    if (rc >= 0) rc = av_opt_set_double(swr_, "rematrix_maxval", 1.0, 0);
    if (rc >= 0 && input.channels == 1 && output.channels > 1) {
        // A mono source goes to every output channel at full level, not mixed down by 3 dB.
        std::vector<double> matrix(output.channels, 1.0);
        rc = swr_set_matrix(swr_, matrix.data(), 1);
    }
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc >= 0) rc = swr_init(swr_);
    if (rc < 0) {
        error = "cannot set up the conversion to " + DescribeFormat(output) + ": " + AvError(rc);
        swr_free(&swr_);
        return false;
    }
    inputRate_ = int(input.sampleRate);
    outputRate_ = int(output.sampleRate);
    outputChannels_ = int(output.channels);
    convertedSampleBytes_ = av_get_bytes_per_sample(outFormat);
    outputFrameBytes_ = output.channels * (pack24_ ? 3 : uint32_t(convertedSampleBytes_));
    return true;
}

bool PcmConverter::run(const uint8_t* input, int frames, std::vector<uint8_t>& out,
                       std::string& error) {
    const int capacity = swr_get_out_samples(swr_, frames) + 16;
    scratch_.resize(size_t(capacity) * size_t(outputChannels_) * size_t(convertedSampleBytes_));
    uint8_t* outPlanes[1] = {scratch_.data()};
    const uint8_t* inPlanes[1] = {input};
    const int produced = swr_convert(swr_, outPlanes, capacity, input ? inPlanes : nullptr, frames);
    if (produced < 0) {
        error = "conversion failed: " + AvError(produced);
        return false;
    }
    const size_t samples = size_t(produced) * size_t(outputChannels_);
    if (pack24_) {
        const size_t start = out.size();
        out.resize(start + samples * 3);
        for (size_t i = 0; i < samples; ++i) {
            uint32_t v;
            std::memcpy(&v, &scratch_[i * 4], 4);
            out[start + i * 3] = uint8_t(v >> 8);
            out[start + i * 3 + 1] = uint8_t(v >> 16);
            out[start + i * 3 + 2] = uint8_t(v >> 24);
        }
    } else {
        out.insert(out.end(), scratch_.begin(),
                   scratch_.begin() + ptrdiff_t(samples * size_t(convertedSampleBytes_)));
    }
    return true;
}

bool PcmConverter::convert(const uint8_t* input, size_t frames, std::vector<uint8_t>& out,
                           std::string& error) {
    if (frames == 0) return true;
    return run(input, int(frames), out, error);
}

bool PcmConverter::flush(std::vector<uint8_t>& out, std::string& error) {
    // Drain until the resampler has nothing left.
    for (int guard = 0; guard < 64; ++guard) {
        const size_t before = out.size();
        if (!run(nullptr, 0, out, error)) return false;
        if (out.size() == before) break;
    }
    return true;
}

std::string DescribeFormat(const PcmFormat& f) {
    std::string type = f.sampleFormat == SampleFormatFloat ? "float" : f.sampleFormat == SampleFormatInteger ? "int" : "format " + std::to_string(f.sampleFormat) + " ";
    return type + std::to_string(f.bits) + " " + std::to_string(f.channels) + "ch " +
           std::to_string(f.sampleRate) + " Hz";
}

}  // namespace riplhost
