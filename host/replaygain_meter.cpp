/*
 * Feeds PCM frames to a libebur128 state set up for the negotiated format, then turns the
 * integrated loudness and the sample peaks into a track gain. setup must succeed before add or
 * result is called.
 */
#include "replaygain_meter.h"

#include <cmath>

namespace riplhost {
namespace {
// The target the measured loudness is subtracted from.
constexpr double ReferenceLoudness = -18.0;  // ReplayGain 2.0, LUFS
}

ReplayGainMeter::~ReplayGainMeter()
{
    if (state_)
        ebur128_destroy(&state_);
}

bool ReplayGainMeter::setup(const PcmFormat& format, std::string& error)
{
    const bool supported =
        (format.sampleFormat == SampleFormatFloat && format.bits == 32) ||
        (format.sampleFormat == SampleFormatInteger && (format.bits == 16 || format.bits == 32));
    if (!supported) {
        error = "cannot measure ReplayGain on this format";
        return false;
    }
    state_ = ebur128_init(unsigned(format.channels), format.sampleRate,
                          EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
    if (!state_) {
        error = "cannot set up the loudness meter";
        return false;
    }
    format_ = format;
    // Bytes per interleaved frame; e.g. two channels of 16 bits give 4.
    frameBytes_ = size_t(format.channels) * (format.bits / 8);
    return true;
}

bool ReplayGainMeter::add(const uint8_t* pcm, size_t bytes, std::string& error)
{
    // Only whole frames are passed on: a trailing partial frame is dropped, and a chunk shorter
    // than one frame adds nothing.
    const size_t frames = bytes / frameBytes_;
    int rc = EBUR128_SUCCESS;
    if (frames == 0)
        return true;
    // The branches follow the three formats that setup accepts; 32-bit integer samples take the
    // int path.
    if (format_.sampleFormat == SampleFormatFloat)
        rc = ebur128_add_frames_float(state_, reinterpret_cast<const float*>(pcm), frames);
    else if (format_.bits == 16)
        rc = ebur128_add_frames_short(state_, reinterpret_cast<const short*>(pcm), frames);
    else
        rc = ebur128_add_frames_int(state_, reinterpret_cast<const int*>(pcm), frames);
    if (rc != EBUR128_SUCCESS) {
        error = "loudness measurement failed";
        return false;
    }
    return true;
}

bool ReplayGainMeter::result(TrackGain& gain, std::string& error) const
{
    // The gain is the reference minus the measured loudness: a track at -23 LUFS gets +5 dB, and
    // one at -14 LUFS gets -4 dB.
    double loudness = 0;
    if (ebur128_loudness_global(state_, &loudness) != EBUR128_SUCCESS) {
        error = "loudness measurement failed";
        return false;
    }
    double peak = 0;
    // The peak is the highest sample peak over all channels; a channel whose peak query fails is
    // skipped.
    for (unsigned channel = 0; channel < format_.channels; ++channel) {
        double channelPeak = 0;
        if (ebur128_sample_peak(state_, channel, &channelPeak) == EBUR128_SUCCESS)
            peak = std::max(peak, channelPeak);
    }
    // Silence (or a track shorter than one gating block) has no loudness: no change.
    gain.gainDb = std::isfinite(loudness) ? float(ReferenceLoudness - loudness) : 0.0f;
    gain.peak = float(peak);
    return true;
}

}  // namespace riplhost
