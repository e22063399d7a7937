// One encode from open to close: the bodies of the open, compress and deinit entry points.
#pragma once

#include "aacplug_exports.h"

int OpenAacEncode(EncoderMode mode, const wchar_t* path, const void* format,
                  unsigned long* sampleFormat, unsigned long* channels, unsigned long* sampleRate,
                  unsigned long* bits, const ID3Helper* tags, void** handle);
int CompressAacPcm(EncoderMode mode, const void* pcm, unsigned long bytes, void* handle);
int CloseAacEncode(EncoderMode mode, bool finished, void* handle, bool* gainFlag,
                   RIPLREPLAYGAIN* gain);

// Ends an encode wherever it stands, as the exports' barrier does when an exception cuts a
// call short: the working file is deleted (the final name never touched) and everything
// the context holds is released. A null handle is nothing to release.
void ReleaseAacEncode(void* handle) noexcept;
// A compress call cut short may have lost a frame: the encode can then only be abandoned.
void MarkAacEncodeLost(void* handle) noexcept;
