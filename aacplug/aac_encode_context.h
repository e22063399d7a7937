// The record behind one encode's handle, owned by the plug-in from the open to the end
// of the deinit call.
#pragma once

#include <cstdint>

#include "heaac/heaac_encoder.h"
#include "mp4.h"
#include "output_paths.h"
#include "ripl_plugin.h"
#include "win32/win32.h"

struct ID3Helper;

constexpr uint32_t AacOutputBufferBytes = 1536;

struct AacEncodeContext {
    uint8_t* frameBuffer;        // PCM gathered for the next encode call, frameBytes long
    uint32_t frameBytes;         // frameSamples x channels x 4
    uint32_t sampleFrameBytes;   // channels x 4
    int metadataHandle;          // Dolby Pulse metadata library; 0 = none
    uint8_t* outputBuffer;       // AacOutputBufferBytes; one access unit per encode call
    uint32_t fill;               // bytes of PCM now in frameBuffer
    HeAacEncoderHandle encoder;  // null = no instance
    HeAacEncoderConfig config;   // as given to HeAacEncoderOpen
    MP4FileHandle mp4File;       // null = none (always null for ".aac")
    MP4TrackId track;
    uint32_t encoderDelay;          // samples per channel
    uint32_t frameSamples;          // samples per channel per encode call; MPEG-4 sample duration
    uint32_t configuredSampleRate;  // Hz
    uint32_t trackTimeScale;        // Hz
    HANDLE adtsFile;                // INVALID_HANDLE_VALUE until the ".aac" file is created
    wchar_t workingPath[OutputPathCapacity];  // the temporary name the file is written under
    wchar_t finalPath[OutputPathCapacity];    // the name of the finished file
    ID3Helper* tagCopy;                       // private copy of the host's tags, for the ID3v1 tag
    bool id3v1AtClose;
    // What the open answered: compress runs only on an encode whose open succeeded.
    EncodeStatus openStatus;
    bool writeFailed;  // output was lost: the encode can only be abandoned
    // The close is finishing the output: the working file may be closed and still on disk.
    bool finishingOutput;
};

// A new context in its initial state (nothing open, nothing allocated), or null.
AacEncodeContext* CreateAacEncodeContext();
// Releases the tag copy, both buffers and the record; closes nothing.
void DestroyAacEncodeContext(AacEncodeContext* context);
