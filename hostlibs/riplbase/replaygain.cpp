#include <cmath>

#include "riplbase.h"

// Gains are limited to +-51 dB, the widest adjustment a ReplayGain gain field carries
// (nine bits of 0.1 dB); players clamp beyond it anyway. Not a number becomes 0 dB.
static constexpr float MaxReplayGainDb = 51.0f;

extern "C" float ReplayGain_RoundAndLimit(float gainDb)
{
    if (std::isnan(gainDb))
        return 0.0f;
    double limited = gainDb;
    if (limited > MaxReplayGainDb)
        limited = MaxReplayGainDb;
    if (limited < -MaxReplayGainDb)
        limited = -MaxReplayGainDb;
    return static_cast<float>(std::round(limited * 100.0) / 100.0);
}
