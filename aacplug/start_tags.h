// The track's tags known at the start of an encode: the ID3v2 tag ahead of the ADTS
// stream, or the items of an MPEG-4 file.
#pragma once

#include "aac_encode_context.h"
#include "aacplug_exports.h"

struct ID3Helper;

// EncodeOk; for the ".aac" output EncodeWriteError when the ID3v2 tag cannot be rendered
// or written whole, or EncodeOutOfMemory when memory for it runs out. (An item of an
// MPEG-4 file that memory cannot hold fails the file's close instead.)
EncodeStatus WriteStartTags(EncoderMode mode, AacEncodeContext* context, const ID3Helper* tags,
                            bool id3v2, int id3v2Encoding);
