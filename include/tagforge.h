// tagforge: the host maker's tag library, which renders ID3 tags of a tag object.
#pragma once

#include <cstdint>

struct ID3Helper;

// Text encodings of ID3v2 frames ("ID3V2_Enc").
enum : int {
    Id3EncodingLatin1 = 0,
    Id3EncodingUtf16 = 1,
    Id3EncodingUtf8 = 3,
};

// Why a render failed, in *size (see RenderID3).
enum : int {
    Id3RenderOutOfMemory = -1,  // memory ran out while the tag was made
    Id3RenderTooLarge = -2,     // the tag would pass what ID3v2's size field can say
};

extern "C" {
// Renders a whole ID3v2 tag of the tag object into a buffer it allocates.
// - A tag: non-zero, with *buffer and *size holding it; the caller releases it with
//   RenderID3_FreeBuffer.
// - Nothing to render (no value that makes a frame), no tag object or an encoding it does
//   not know: 0, with *buffer null and *size 0.
// - A render that fails, so that the tag would lack what the tag object holds: non-zero,
//   with *buffer null and *size negative (Id3RenderOutOfMemory or Id3RenderTooLarge). A
//   caller that writes *size bytes of *buffer fails its write rather than go on without
//   the tag; releasing the null buffer is harmless.
int RenderID3(const ID3Helper* tags, int textEncoding, int* size, char** buffer);
void RenderID3_FreeBuffer(char* buffer);
// Appends a 128-byte ID3v1.1 tag to the file at path. Non-zero on success; on failure
// (no memory for the tag, a full disk) the file keeps its old length.
int WriteID3V1(const wchar_t* path, const ID3Helper* tags);
}
