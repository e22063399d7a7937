// The record behind one lossless encode's handle, owned by the plug-in from the open to the
// end of the deinit call.
#pragma once

#include <cstdint>

#include "alac/alac_encoder.h"
#include "mp4.h"
#include "output_paths.h"
#include "ripl_plugin.h"

// Sample frames the encoder takes per call (one ALAC frame); only the last block of a track
// is shorter.
constexpr uint32_t AlacBlockFrames = AlacFrameSampleFrames;
// The negotiation always answers interleaved 16-bit stereo: 4 bytes per sample frame.
constexpr uint32_t LosslessFrameBytes = 4;
constexpr uint32_t LosslessBlockBytes = AlacBlockFrames * LosslessFrameBytes;

struct LosslessEncodeContext {
    wchar_t workingPath[OutputPathCapacity];  // the temporary name the file is written under
    wchar_t finalPath[OutputPathCapacity];    // the name of the finished file
    MP4FileHandle mp4File;                    // null = none
    MP4TrackId track;
    bool encoderOpen;
    AlacCodecParams codec;
    uint64_t samplesEncoded;  // sample frames handed to the encoder
    uint64_t samplesWritten;  // sum of the written samples' durations
    uint64_t inputBytes;      // PCM bytes encoded
    uint64_t outputBytes;     // ALAC bytes produced
    uint32_t bytesPerSecond;
    uint8_t* outputBuffer;
    int32_t outputBufferSize;
    uint8_t* blockBuffer;
    uint32_t blockSize;
    uint32_t blockFill;
    // What the open answered: compress runs only on an encode whose open succeeded.
    EncodeStatus openStatus;
    // A sample did not reach the file: the encode can only be abandoned.
    bool writeFailed;
    // The close is finishing the output: the working file may be closed and still on disk.
    bool finishingOutput;
};

// A new context in its initial state (nothing open, nothing allocated), or null.
LosslessEncodeContext* CreateLosslessEncodeContext();
// Releases the encoder state, both buffers and the record; closes nothing.
void DestroyLosslessEncodeContext(LosslessEncodeContext* context);
