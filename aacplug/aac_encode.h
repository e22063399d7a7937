// One encode from open to close: the bodies of the open, compress and deinit entry points,
// and the one release of an encode.
#pragma once

#include "aacplug_exports.h"

struct AacEncodeContext;

int OpenAacEncode(EncoderMode mode, const wchar_t* path, const void* format,
                  unsigned long* sampleFormat, unsigned long* channels, unsigned long* sampleRate,
                  unsigned long* bits, const ID3Helper* tags, void** handle);
int CompressAacPcm(EncoderMode mode, const void* pcm, unsigned long bytes, void* handle);
int CloseAacEncode(EncoderMode mode, bool finished, void* handle, bool* gainFlag,
                   RIPLREPLAYGAIN* gain);

// Ends an encode wherever it stands, at the end of every close and when an exception cuts
// a call short: the working file is deleted (the final name never touched) and everything
// the context holds is released. A null context is nothing to release.
void ReleaseAacEncode(AacEncodeContext* context) noexcept;
