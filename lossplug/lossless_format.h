// The lossless plug-in's settings record and the negotiation of the PCM the host delivers.
#pragma once

#include <cstdint>

// Stored by the host as an opaque 20-byte block; five little-endian words.
struct LosslessFormat {
    uint32_t size;           // always 20
    uint32_t version;        // 2 (the AAC plug-in's record uses 200)
    uint32_t channels;       // shown and stored; every encode runs at 2
    uint32_t sampleRate;     // 0: derived from the host's proposal
    uint32_t bitsPerSample;  // shown and stored; every encode runs at 16
};
static_assert(sizeof(LosslessFormat) == 20, "the host stores exactly 20 bytes");

constexpr uint32_t LosslessFormatVersion = 2;

// Rates in Hz, each table in descending order: the negotiation scans them first to last.
extern const uint32_t LosslessSampleRates[7];
extern const uint32_t LosslessRateFamily8000[5];
extern const uint32_t LosslessRateFamily11025[2];

void FillDefaultLosslessFormat(LosslessFormat* format);

// Answers integer PCM (0), 2 channels, 16 bits and the rate the host must deliver:
// sampleRate goes in as the host's proposal and comes out as the answer.
void NegotiateLosslessInputFormat(const void* format, unsigned long* sampleFormat,
                                  unsigned long* channels, unsigned long* sampleRate,
                                  unsigned long* bits);
