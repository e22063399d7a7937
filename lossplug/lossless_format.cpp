#include "lossless_format.h"

#include <cstddef>
#include <cstring>

#include "ripl_plugin.h"

namespace {

// The blank in the description is U+00A0 NO-BREAK SPACE, as the host has always listed it.
const char16_t DriverDescription[] = u".m4a\u00A0(Apple Lossless)";

}  // namespace

const char16_t LosslessExtension[] = u".m4a";
RIPLDRIVER LosslessDriver = {DriverDescription, LosslessExtension};

const uint32_t LosslessSampleRates[7] = {96000, 48000, 44100, 32000, 24000, 22050, 16000};
const uint32_t LosslessRateFamily8000[5] = {96000, 48000, 32000, 24000, 16000};
const uint32_t LosslessRateFamily11025[2] = {44100, 22050};

namespace {

constexpr uint32_t FallbackSampleRate = 44100;

// The largest entry strictly below rate (the first one in descending order), or 0.
template <std::size_t N>
uint32_t LargestRateBelow(const uint32_t (&table)[N], uint32_t rate)
{
    for (uint32_t entry : table) {
        if (rate > entry)
            return entry;
    }
    return 0;
}

uint32_t ChooseSampleRate(uint32_t proposal)
{
    for (uint32_t entry : LosslessSampleRates) {
        if (proposal == entry)
            return proposal;
    }
    // A multiple of 8000 or 11025 stays within its own family before the general table.
    if (proposal % 8000 == 0) {
        if (uint32_t rate = LargestRateBelow(LosslessRateFamily8000, proposal))
            return rate;
    }
    if (proposal % 11025 == 0) {
        if (uint32_t rate = LargestRateBelow(LosslessRateFamily11025, proposal))
            return rate;
    }
    if (uint32_t rate = LargestRateBelow(LosslessSampleRates, proposal))
        return rate;
    return FallbackSampleRate;
}

}  // namespace

void FillDefaultLosslessFormat(LosslessFormat* format)
{
    *format = LosslessFormat{SettingsRecordSize, LosslessFormatVersion, 2, 0, 16};
}

void NegotiateLosslessInputFormat(const void* format, unsigned long* sampleFormat,
                                  unsigned long* channels, unsigned long* sampleRate,
                                  unsigned long* bits)
{
    // The host always passes all four locations; a missing one is left alone rather than
    // dereferenced.
    if (sampleFormat)
        *sampleFormat = SampleFormatInteger;
    if (bits)
        *bits = 16;
    if (channels)
        *channels = 2;
    if (!sampleRate)
        return;
    // The host's values are 32-bit on the platform the record was made for.
    uint32_t rate = ChooseSampleRate(static_cast<uint32_t>(*sampleRate));
    // Only the stored rate is read, and a host without a stored record gets the derived rate.
    // The host may keep the record at any alignment.
    if (format) {
        uint32_t storedRate;
        std::memcpy(&storedRate,
                    static_cast<const uint8_t*>(format) + offsetof(LosslessFormat, sampleRate),
                    sizeof storedRate);
        if (storedRate != 0)
            rate = storedRate;
    }
    *sampleRate = rate;
}
