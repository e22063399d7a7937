// The entry points of the AAC plug-in. They keep C++ linkage, so their exported names
// carry their argument types; the host binds them by those names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ripl_plugin.h"

struct ID3Helper;
// The window and font handles of the settings panel, as the system's strict types.
typedef struct HWND__* HWND;
typedef struct HFONT__* HFONT;

// The output choice: 0..9. Even modes AAC-LC, odd HE-AAC; 0 and 1 ADTS ".aac",
// 2..9 MPEG-4; 4 and 5 Dolby Pulse.
enum EncoderMode : int {};

// The settings record the host stores for this plug-in: five little-endian 32-bit words.
struct AacFormat {
    uint32_t size;         // always 20
    uint32_t version;      // AacFormatVersion
    uint32_t heAac;        // which rate table the settings panel offers: 0 AAC-LC, 1 HE-AAC
    uint32_t bitrate;      // kbit/s
    uint32_t channelMode;  // a ChannelMode value
};
static_assert(sizeof(AacFormat) == SettingsRecordSize && offsetof(AacFormat, version) == 4 &&
                  offsetof(AacFormat, heAac) == 8 && offsetof(AacFormat, bitrate) == 12 &&
                  offsetof(AacFormat, channelMode) == 16,
              "the host stores exactly these 20 bytes");

constexpr uint32_t AacFormatVersion = 200;

bool AACPLUG_Initialize(EncoderMode mode, RIPLDRIVER** driver);
unsigned long AACPLUG_GetFormatSize(EncoderMode mode);
// The settings panel: a modeless child dialog of parent editing the plug-in's own copy of
// the stored record (or of the mode's defaults); the host fetches the edited record with
// AACPLUG_GetFormat before AACPLUG_CloseConfig destroys the panel.
void AACPLUG_OpenConfig(EncoderMode mode, HWND parent, void** panel, void* stored, HFONT font,
                        int dpi);
void AACPLUG_GetFormat(EncoderMode mode, void* panel, void* format);
void AACPLUG_CloseConfig(EncoderMode mode, void* panel);
bool AACPLUG_ReplayGain(EncoderMode mode);
void AACPLUG_GetInputFormat(EncoderMode mode, void* format, unsigned long* sampleFormat,
                            unsigned long* channels, unsigned long* sampleRate,
                            unsigned long* bits);
int AACPLUG_InitCompress3(EncoderMode mode, wchar_t* path, void* format,
                          unsigned long* sampleFormat, unsigned long* channels,
                          unsigned long* sampleRate, unsigned long* bits, ID3Helper* tags,
                          void** handle);
int AACPLUG_Compress(EncoderMode mode, void* pcm, unsigned long bytes, void* handle);
int AACPLUG_DeinitCompress(EncoderMode mode, bool finished, void* handle, bool* gainFlag,
                           RIPLREPLAYGAIN* gain);
