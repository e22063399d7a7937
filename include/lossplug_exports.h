// The entry points of the lossless plug-in, exported under plain (undecorated) names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ripl_plugin.h"

struct ID3Helper;

// The settings record the host stores for this plug-in: five little-endian 32-bit words.
struct LosslessFormat {
    uint32_t size;           // always 20
    uint32_t version;        // LosslessFormatVersion (the AAC plug-in's record uses 200)
    uint32_t channels;       // shown and stored; every encode runs at 2
    uint32_t sampleRate;     // 0: derived from the host's proposal
    uint32_t bitsPerSample;  // shown and stored; every encode runs at 16
};
static_assert(sizeof(LosslessFormat) == SettingsRecordSize &&
                  offsetof(LosslessFormat, version) == 4 &&
                  offsetof(LosslessFormat, channels) == 8 &&
                  offsetof(LosslessFormat, sampleRate) == 12 &&
                  offsetof(LosslessFormat, bitsPerSample) == 16,
              "the host stores exactly these 20 bytes");

constexpr uint32_t LosslessFormatVersion = 2;

// The window and font handles of the settings panel, as the system's strict types.
typedef struct HWND__* HWND;
typedef struct HFONT__* HFONT;

extern "C" {
bool RIPL_Initialize(RIPLDRIVER** driver);
unsigned long RIPL_GetFormatSize(void);
// The settings panel: a modeless child dialog of parent editing the plug-in's own copy of
// the stored record (or of the defaults); the host fetches the edited record with
// RIPL_GetFormat before RIPL_CloseConfig destroys the panel.
void RIPL_OpenConfig(HWND parent, void** panel, void* stored, HFONT font, int dpi);
void RIPL_GetFormat(void* panel, void* format);
void RIPL_CloseConfig(void* panel);
void RIPL_GetInputFormat(void* format, unsigned long* sampleFormat, unsigned long* channels,
                         unsigned long* sampleRate, unsigned long* bits);
int RIPL_InitCompress3(wchar_t* path, void* format, unsigned long* sampleFormat,
                       unsigned long* channels, unsigned long* sampleRate, unsigned long* bits,
                       ID3Helper* tags, void** handle);
int RIPL_Compress(void* pcm, unsigned long bytes, void* handle);
int RIPL_DeinitCompress(bool finished, void* handle);
}
