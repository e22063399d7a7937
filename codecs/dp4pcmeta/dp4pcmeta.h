// The Dolby Pulse metadata library as the AAC plug-in calls it. Results: 0 = success.
//
// This build carries our own stand-in: it counts what it is fed and describes the encode
// in a box of its own format (below). It is not Dolby's metadata format and does not
// claim to be: the extended type is ours.
//
// The box returned by DP4PCMETA_GetUdtaUuidAtom, all integers big-endian:
//   offset  size  field
//        0     4  box size in bytes (the whole box)
//        4     4  'uuid'
//        8    16  extended type a99b388e-0694-4fcd-a9d6-b0ff5f1f77bc (DP4PCMETA_EXTENDED_TYPE)
//       24     1  payload version, 1
//       25     4  bit rate (bits per second)      } the HeAacEncoderConfig given to
//       29     4  output channels                 } DP4PCMETA_SetMetadata, word by word
//       33     4  coding mode                     }
//       37     4  Dolby Pulse flag                }
//       41     4  sample rate (Hz)                }
//       45     4  encoder delay (samples per channel)
//       49     4  track gain (dB), IEEE-754 single precision
//       53     4  track peak, IEEE-754 single precision
//       57     4  access units fed
//       61     8  bytes fed
//       69     1  length a of the application text (at most 255 bytes kept)
//       70     a  application text, no terminator
//     70+a     1  length v of the encoder version text (at most 255 bytes kept)
//     71+a     v  encoder version text, no terminator
// Box size = 71 + a + v.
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

enum : int {
    DP4PCMETA_OK = 0,
    DP4PCMETA_INVALID_ARGUMENT = 1,
    DP4PCMETA_UNKNOWN_HANDLE = 2,
    DP4PCMETA_NO_METADATA = 3,       // GetUdtaUuidAtom before SetMetadata
    DP4PCMETA_BUFFER_TOO_SMALL = 4,  // *size then holds the size the box needs
    DP4PCMETA_OUT_OF_MEMORY = 5,
};

// The extended type of the box, 16 bytes.
extern const uint8_t DP4PCMETA_EXTENDED_TYPE[16];

// A new handle (never 0) in *handle; a null application text counts as empty.
int DP4PCMETA_Open(int* handle, const char* applicationText);
// Counts one access unit of bytes > 0; the unit is only read during the call.
int DP4PCMETA_FeedFrame(int handle, const void* accessUnit, int bytes);
// Keeps the configuration, the metadata and the version text (null counts as empty);
// a later call replaces them.
int DP4PCMETA_SetMetadata(int handle, const HeAacEncoderConfig* config,
                          const PulseMetadata* metadata, const char* encoderVersion);
// Fills buffer with one complete 'uuid' box and its size in bytes.
int DP4PCMETA_GetUdtaUuidAtom(int handle, void* buffer, int capacity, int* size);
// Ends the handle and sets *handle to 0.
int DP4PCMETA_Close(int* handle);
