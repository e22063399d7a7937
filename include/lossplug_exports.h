// The entry points of the lossless plug-in, exported under plain (undecorated) names.
#pragma once

#include "ripl_plugin.h"

struct ID3Helper;

extern "C" {
bool RIPL_Initialize(RIPLDRIVER** driver);
unsigned long RIPL_GetFormatSize(void);
void RIPL_GetInputFormat(void* format, unsigned long* sampleFormat, unsigned long* channels,
                         unsigned long* sampleRate, unsigned long* bits);
int RIPL_InitCompress3(wchar_t* path, void* format, unsigned long* sampleFormat,
                       unsigned long* channels, unsigned long* sampleRate, unsigned long* bits,
                       ID3Helper* tags, void** handle);
int RIPL_Compress(void* pcm, unsigned long bytes, void* handle);
int RIPL_DeinitCompress(bool finished, void* handle);
}
