// One encode from open to close: the bodies of the open, compress and deinit entry points.
#pragma once

#include "aacplug_exports.h"

int OpenAacEncode(EncoderMode mode, const wchar_t* path, const void* format,
                  unsigned long* sampleFormat, unsigned long* channels, unsigned long* sampleRate,
                  unsigned long* bits, const ID3Helper* tags, void** handle);
int CompressAacPcm(EncoderMode mode, const void* pcm, unsigned long bytes, void* handle);
int CloseAacEncode(EncoderMode mode, bool finished, void* handle, bool* gainFlag,
                   RIPLREPLAYGAIN* gain);
