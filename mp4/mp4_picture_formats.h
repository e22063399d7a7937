// The picture formats a cover is told apart by, from its first bytes: the one table behind
// the flags of the MPEG-4 cover item ('covr') and the MIME type of the ID3 picture frame
// (APIC), so that both tags of one cover name the same format.
#pragma once

#include <cstddef>
#include <cstdint>

struct MP4PictureFormat {
    const char* mimeType;  // as an ID3 picture frame names it
    uint32_t dataFlags;    // of the cover item's 'data' box
};

// The format whose signature the picture starts with: JPEG ("image/jpeg", 13), PNG
// ("image/png", 14) or BMP ("image/bmp", 27); null for any other picture.
const MP4PictureFormat* MP4FindPictureFormat(const uint8_t* picture, size_t length);
