// The entry points of the lossless plug-in, exported under plain (undecorated) names.
#pragma once

#include "ripl_plugin.h"

struct ID3Helper;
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
