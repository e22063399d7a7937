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

extern "C" {
// Renders a whole ID3v2 tag of the tag object into a buffer it allocates.
// Non-zero when a tag was rendered: *buffer and *size then hold it, and the caller
// releases it with RenderID3_FreeBuffer. 0 when there is nothing to render.
int RenderID3(const ID3Helper* tags, int textEncoding, int* size, char** buffer);
void RenderID3_FreeBuffer(char* buffer);
// Appends a 128-byte ID3v1.1 tag to the closed file at path. Non-zero on success.
int WriteID3V1(const wchar_t* path, const ID3Helper* tags);
}
