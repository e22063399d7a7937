// The host's plug-in interface: the records and result codes that every encoder
// plug-in shares with the host. The host owns everything it passes in; a plug-in
// owns its drivers, panels and per-encode contexts.
#pragma once

#include <cstddef>
#include <cstdint>

// One output choice as the host lists it: both texts are static UTF-16 strings
// owned by the plug-in.
struct RIPLDRIVER {
    const char16_t* description;
    const char16_t* extension;
};
static_assert(sizeof(RIPLDRIVER) == 2 * sizeof(void*) &&
                  offsetof(RIPLDRIVER, extension) == sizeof(void*),
              "the host reads two pointers, the description first");

// The host's gain record for one track.
struct RIPLREPLAYGAIN {
    float trackGain;  // dB
    float trackPeak;
};
static_assert(sizeof(float) == 4 && sizeof(RIPLREPLAYGAIN) == 8 &&
                  offsetof(RIPLREPLAYGAIN, trackPeak) == 4,
              "the host passes two 32-bit floats, the gain first");

// Result of the open, compress and deinit entry points.
enum EncodeStatus : int {
    EncodeOk = 0,
    EncodeFileError = 2,
    EncodeWriteError = 3,
    EncodeCodecError = 4,
    EncodeOutOfMemory = 5,
};
static_assert(sizeof(EncodeStatus) == sizeof(int), "the entry points answer an int");

// Sample-format codes answered by the negotiation entry points.
enum : uint32_t {
    SampleFormatInteger = 0,  // interleaved little-endian integer PCM
    SampleFormatFloat = 1,    // interleaved 32-bit IEEE float, full scale +-1.0
};

// Every settings record is five little-endian 32-bit words, the first the size.
constexpr uint32_t SettingsRecordSize = 20;
