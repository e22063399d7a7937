/*
 * Maps each EncoderMode, used directly as an index into Choices, to its host record and file
 * extension, and classes it as AAC-LC, ADTS or Dolby Pulse by mode number, so the order of Choices
 * fixes every such test. Also holds the rate and channel-mode tables shared by the encoder and the
 * settings panel. Resolves Auto against the chosen rate's row, and bends the host's proposed input
 * to float, one or two channels and 32000, 44100 or 48000 Hz.
 */
#include "drivers_and_tables.h"

#include <array>

namespace {

// Each mode's output choice: its description and the extension its files get.
constexpr RIPLDRIVER Choices[EncoderModeCount] = {
    {u".aac (AAC)", u".aac"},
    {u".aac (HE AAC)", u".aac"},
    {u".m4a (AAC)", u".m4a"},
    {u".m4a (HE AAC)", u".m4a"},
    {u".m4a (AAC) [Dolby Pulse Mode]", u".m4a"},
    {u".m4a (HE AAC) [Dolby Pulse Mode]", u".m4a"},
    {u".m4b (AAC)", u".m4b"},
    {u".m4b (HE AAC)", u".m4b"},
    {u".mp4 (AAC)", u".mp4"},
    {u".mp4 (HE AAC)", u".mp4"},
};

// The records handed to the host: copies, so that nothing written into one reaches an
// encode's names.
std::array<RIPLDRIVER, EncoderModeCount> Drivers = std::to_array(Choices);

// Bit n marks mode n as AAC-LC: 0x155 sets bits 0, 2, 4, 6 and 8, which are the rows of Choices
// labelled (AAC).
constexpr uint32_t AacLcModeMask = 0x155;

// Order of preference when Auto is resolved, by input channel count (1 or 2).
constexpr uint32_t AacPreference[2][2] = {{Mono, Stereo}, {Stereo, Mono}};
constexpr uint32_t HeAacPreference[2][3] = {{Mono, ParametricStereo, Stereo},
                                            {ParametricStereo, Stereo, Mono}};

template <std::size_t N>
uint32_t Resolve(uint32_t bitrate, uint32_t channelMode, uint32_t channels, const uint32_t* rates,
                 const uint32_t* masks, uint32_t rows, const uint32_t (&preference)[2][N])
{
    // An explicit mode comes back unchecked against the rate's mask; only Auto is resolved.
    if (channelMode != Auto)
        return channelMode;
    // Other counts would index past the preference rows, so they stay Auto.
    if (channels != 1 && channels != 2)
        return Auto;
    // A rate in no row takes row 0's mask, so 100 in the AAC table uses the 48 row.
    const uint32_t mask = masks[FindRateIndex(bitrate, rates, rows)];
    for (uint32_t candidate : preference[channels - 1]) {
        if (mask & candidate)
            return candidate;
    }
    // Nothing preferred in the mask leaves Auto, which ConfigureEncoder turns into one output
    // channel.
    return Auto;
}

}  // namespace

// Each bit rate and, below it, the channel modes it offers (a mask of Mono, Stereo, ...).
// clang-format off
const uint32_t AacBitrates[AacBitrateCount] =
    {48,  56,  64,  72,  80,  96,  112, 128, 144, 160, 192, 224, 240, 256, 288, 320};
const uint32_t AacChannelModeMasks[AacBitrateCount] =
    {0x2, 0x2, 0x2, 0x2, 0x2, 0x7, 0x7, 0x7, 0x7, 0x7, 0x4, 0x4, 0x4, 0x4, 0x4, 0x4};
const uint32_t HeAacBitrates[HeAacBitrateCount] =
    {20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,  96,  112, 128};
const uint32_t HeAacChannelModeMasks[HeAacBitrateCount] =
    {0x2, 0xB, 0xB, 0xB, 0xB, 0xF, 0xF, 0x7, 0x7, 0x4, 0x4, 0x4, 0x4, 0x4};
// clang-format on

RIPLDRIVER* DriverForMode(EncoderMode mode)
{
    const int index = static_cast<int>(mode);
    if (index < 0 || index >= EncoderModeCount)
        return nullptr;
    return &Drivers[static_cast<std::size_t>(index)];
}

const char16_t* OutputExtension(EncoderMode mode)
{
    const int index = static_cast<int>(mode);
    if (index < 0 || index >= EncoderModeCount)
        return nullptr;
    return Choices[index].extension;
}

bool IsAacLcMode(EncoderMode mode)
{
    const uint32_t value = static_cast<uint32_t>(mode);
    // The bound keeps the shift defined; a negative mode casts to a large value, so it is not
    // AAC-LC.
    return value < 32 && ((AacLcModeMask >> value) & 1u) != 0;
}

bool IsAdtsMode(EncoderMode mode)
{
    // Modes 0 and 1 are the two .aac rows of Choices.
    return mode == 0 || mode == 1;
}

bool IsDolbyPulseMode(EncoderMode mode)
{
    return mode == 4 || mode == 5;
}

void FillDefaultAacFormat(EncoderMode mode, AacFormat* format)
{
    format->size = SettingsRecordSize;
    format->version = AacFormatVersion;
    if (IsAacLcMode(mode)) {
        format->heAac = 0;
        format->bitrate = 128;
    } else {
        format->heAac = 1;
        // 64 is an HeAacBitrates row and 128 an AacBitrates row.
        format->bitrate = 64;
    }
    format->channelMode = Stereo;
}

uint32_t FindRateIndex(uint32_t rate, const uint32_t* table, uint32_t count)
{
    for (uint32_t row = 0; row < count; ++row) {
        if (table[row] == rate)
            return row;
    }
    return 0;
}

uint32_t ResolveAutoChannelMode(uint32_t bitrate, uint32_t channelMode, uint32_t channels)
{
    return Resolve(bitrate, channelMode, channels, AacBitrates, AacChannelModeMasks,
                   AacBitrateCount, AacPreference);
}

uint32_t ResolveAutoChannelModeHe(uint32_t bitrate, uint32_t channelMode, uint32_t channels)
{
    return Resolve(bitrate, channelMode, channels, HeAacBitrates, HeAacChannelModeMasks,
                   HeAacBitrateCount, HeAacPreference);
}

void NegotiateAacInputFormat(EncoderMode, const void* format, unsigned long* sampleFormat,
                             unsigned long* channels, unsigned long* sampleRate,
                             unsigned long* bits)
{
    // The host always passes its stored record and all four locations; a missing one is
    // left alone rather than dereferenced.
    if (sampleFormat)
        *sampleFormat = SampleFormatFloat;
    if (bits)
        *bits = 32;
    const uint32_t channelMode =
        format ? static_cast<const AacFormat*>(format)->channelMode : static_cast<uint32_t>(Stereo);
    if (channels) {
        const uint32_t proposed = static_cast<uint32_t>(*channels);
        // Mono input becomes stereo only for a stereo mode; other counts drop to stereo unless
        // Mono is set, so six channels with Auto give two.
        if (proposed == 1)
            *channels = (channelMode == Stereo || channelMode == ParametricStereo) ? 2 : 1;
        else
            *channels = channelMode == Mono ? 1 : 2;
    }
    if (sampleRate) {
        const uint32_t proposed = static_cast<uint32_t>(*sampleRate);
        // Multiples of 4000 give 48000 above 32000 and 32000 otherwise, so 96000 gives 48000 and
        // 16000 gives 32000; 22050 becomes 44100.
        if (proposed % 4000 != 0)
            *sampleRate = 44100;
        else if (proposed > 32000)
            *sampleRate = 48000;
        else
            *sampleRate = 32000;
    }
}
