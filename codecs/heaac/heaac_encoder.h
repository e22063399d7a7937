// The HE-AAC encoder library as the AAC plug-in drives it (AAC-LC, HE-AAC, HE-AAC v2).
// Every operation returns 0 on success.
#pragma once

#include <cstdint>

struct HeAacInputFormat {
    uint32_t sampleRate;  // Hz
    uint32_t channels;    // 1 or 2
    uint32_t reserved;    // always 0
};

enum : uint32_t {
    HeAacCodingLc = 3,
    HeAacCodingHe = 5,
    HeAacCodingHeV2 = 6,  // parametric stereo
};

enum : uint32_t {
    HeAacFramingAdts = 0,
    HeAacFramingRaw = 1,
};

struct HeAacEncoderConfig {
    uint32_t bitRate;         // bits per second
    uint32_t outputChannels;  // 1 or 2
    uint32_t codingMode;      // HeAacCodingLc, HeAacCodingHe or HeAacCodingHeV2
    uint32_t notDolbyPulse;   // 0: the encoder works in its Dolby Pulse mode, 1: it does not
    uint32_t sampleRate;      // Hz
};

struct HeAacEncoder;
typedef HeAacEncoder* HeAacEncoderHandle;

// Checks the configuration against the input and creates an instance; on failure
// returns non-zero and leaves *encoder null.
uint32_t HeAacEncoderOpen(const HeAacInputFormat* input, const HeAacEncoderConfig* config,
                          uint32_t framing, HeAacEncoderHandle* encoder);
// Samples per channel that one encode call takes.
uint32_t HeAacEncoderGetFrameSize(HeAacEncoderHandle encoder, uint32_t* samples);
// Encoder delay in samples per channel.
uint32_t HeAacEncoderGetDelay(HeAacEncoderHandle encoder, uint32_t* samples);
uint32_t HeAacEncoderGetAudioSpecificConfig(HeAacEncoderHandle encoder, uint8_t* buffer,
                                            uint32_t capacity, uint32_t* bits);
// Encodes interleaved float samples (full scale +-1.0). Always sets *consumed (samples
// per channel taken) and *bytes (0 when nothing is ready); the output is one ADTS frame
// or one raw access unit. 0 samples drain what the encoder delay holds back.
uint32_t HeAacEncoderEncode(HeAacEncoderHandle encoder, const float* samples,
                            uint32_t samplesPerChannel, uint32_t* consumed, uint8_t* output,
                            uint32_t capacity, uint32_t* bytes);
// Frees the instance and sets *encoder to null; nothing for a null handle.
void HeAacEncoderClose(HeAacEncoderHandle* encoder);
// A static text naming the library's version, at most 63 characters.
const char* HeAacEncoderGetVersion(void);
