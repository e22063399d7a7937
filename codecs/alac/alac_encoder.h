// The Apple Lossless encoder as the lossless plug-in drives it.
#pragma once

#include <cstdint>

struct AlacEncoderState;

// Sample frames in one ALAC frame, as libavcodec's encoder makes them: the most one call of
// AlacEncodeBlock takes.
constexpr int32_t AlacFrameSampleFrames = 4096;

struct AlacCodecParams {
    int32_t sampleRate;
    int32_t channels;
    int32_t bitsPerSample;
    int32_t compressionLevel;  // -1: the encoder's default
    int32_t minPredictionOrder;
    int32_t maxPredictionOrder;
    AlacEncoderState* encoderState;
    int32_t frameSize;  // set by AlacEncoderOpen (AlacFrameSampleFrames)
    uint8_t* cookie;    // the 36-byte ALAC decoder configuration, owned by the encoder
    int32_t cookieSize;
};

AlacEncoderState* AlacEncoderStateCreate(void);
void AlacEncoderStateFree(AlacEncoderState* state);
// The encoder's largest encoded frame in bytes (valid after AlacEncoderOpen).
int32_t AlacEncoderMaxFrameBytes(const AlacEncoderState* state);

// 0 on success, -1 when the encoder cannot be opened.
int AlacEncoderOpen(AlacCodecParams* codec);
// Encodes `frames` (at most AlacFrameSampleFrames) interleaved 16-bit sample frames into one
// ALAC frame; returns its size in bytes, or -1 (also for a capacity below twice the maximum
// frame).
int AlacEncodeBlock(AlacCodecParams* codec, uint8_t* output, int capacity, const int16_t* pcm,
                    int frames);
// Releases the cookie and the encoder's frame record.
void AlacEncoderClose(AlacCodecParams* codec);
