// The Dolby Pulse metadata library as the AAC plug-in calls it. Results: 0 = success.
#pragma once

#include <cstdint>

#include "heaac/heaac_encoder.h"

struct PulseMetadata {
    uint32_t encoderDelay;  // samples per channel
    float trackGain;        // dB
    float trackPeak;
    uint32_t reserved1;
    uint32_t reserved2;
};

int DP4PCMETA_Open(int* handle, const char* applicationText);
int DP4PCMETA_FeedFrame(int handle, const void* accessUnit, int bytes);
int DP4PCMETA_SetMetadata(int handle, const HeAacEncoderConfig* config,
                          const PulseMetadata* metadata, const char* encoderVersion);
// Fills buffer with one complete 'uuid' box and its size in bytes.
int DP4PCMETA_GetUdtaUuidAtom(int handle, void* buffer, int capacity, int* size);
int DP4PCMETA_Close(int* handle);
