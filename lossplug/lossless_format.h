// The lossless plug-in's one output choice, its settings record (declared with the exports)
// and the negotiation of the PCM the host delivers.
#pragma once

#include <cstdint>

#include "lossplug_exports.h"
#include "ripl_plugin.h"

// The output choice the host lists, and the extension it lists, which the encode's file
// gets (read from here, never from the record handed to the host).
extern RIPLDRIVER LosslessDriver;
extern const char16_t LosslessExtension[];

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
