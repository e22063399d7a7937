// Measures a track's ReplayGain 2.0 values (reference -18 LUFS) with libebur128, on
// the PCM exactly as the plug-in will receive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugin_loader.h"

#include <ebur128.h>

namespace riplhost {

struct TrackGain {
    float gainDb = 0;
    float peak = 0;
};

class ReplayGainMeter {
public:
    ReplayGainMeter() = default;
    ~ReplayGainMeter();
    ReplayGainMeter(const ReplayGainMeter&) = delete;
    ReplayGainMeter& operator=(const ReplayGainMeter&) = delete;

    // format: the negotiated format (16-bit or 32-bit integer, or 32-bit float).
    bool setup(const PcmFormat& format, std::string& error);
    bool add(const uint8_t* pcm, size_t bytes, std::string& error);
    bool result(TrackGain& gain, std::string& error) const;

private:
    ebur128_state* state_ = nullptr;
    PcmFormat format_;
    size_t frameBytes_ = 0;
};

}  // namespace riplhost
