// The plug-in's ten output choices, its settings record, the two bit-rate tables and the
// input-format negotiation. Constant data and functions without state.
#pragma once

#include <cstdint>

#include "aacplug_exports.h"
#include "ripl_plugin.h"

// Single-bit values, so that a set of modes is a mask.
enum ChannelMode : uint32_t {
    Auto = 1,
    Mono = 2,
    Stereo = 4,
    ParametricStereo = 8,
};

constexpr int EncoderModeCount = 10;

constexpr uint32_t AacBitrateCount = 16;
constexpr uint32_t HeAacBitrateCount = 14;
extern const uint32_t AacBitrates[AacBitrateCount];
extern const uint32_t AacChannelModeMasks[AacBitrateCount];
extern const uint32_t HeAacBitrates[HeAacBitrateCount];
extern const uint32_t HeAacChannelModeMasks[HeAacBitrateCount];

// The static record of each mode; null for a value outside 0..9.
RIPLDRIVER* DriverForMode(EncoderMode mode);
// The extension the mode's record lists (".aac", ".m4a", ".m4b", ".mp4"), which its files
// get; null for a value outside 0..9.
const char16_t* OutputExtension(EncoderMode mode);

// AAC-LC for the even modes 0..8; every other value counts as HE-AAC.
bool IsAacLcMode(EncoderMode mode);
// Modes 0 and 1 write an ADTS ".aac" stream; 2..9 an MPEG-4 file.
bool IsAdtsMode(EncoderMode mode);
// Modes 4 and 5 run Dolby's metadata library beside the encode.
bool IsDolbyPulseMode(EncoderMode mode);

void FillDefaultAacFormat(EncoderMode mode, AacFormat* format);
// Row of rate in table, or 0 when no row holds it.
uint32_t FindRateIndex(uint32_t rate, const uint32_t* table, uint32_t count);
uint32_t ResolveAutoChannelMode(uint32_t bitrate, uint32_t channelMode, uint32_t channels);
uint32_t ResolveAutoChannelModeHe(uint32_t bitrate, uint32_t channelMode, uint32_t channels);
void NegotiateAacInputFormat(EncoderMode mode, const void* format, unsigned long* sampleFormat,
                             unsigned long* channels, unsigned long* sampleRate,
                             unsigned long* bits);
