/*
 * Matches a picture's first bytes against a small signature table and returns that entry's format
 * record, so the cover item's flags and the ID3 MIME type are taken from the same row.
 */
#include "mp4_picture_formats.h"

#include <cstring>

namespace {

struct PictureSignature {
    const uint8_t* bytes;
    size_t length;
    MP4PictureFormat format;
};

const uint8_t Jpeg[] = {0xFF, 0xD8, 0xFF};
const uint8_t Png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const uint8_t Bmp[] = {'B', 'M'};

const PictureSignature Signatures[] = {
    {Jpeg, sizeof Jpeg, {"image/jpeg", 13}},
    {Png, sizeof Png, {"image/png", 14}},
    {Bmp, sizeof Bmp, {"image/bmp", 27}},
};

}  // namespace

const MP4PictureFormat* MP4FindPictureFormat(const uint8_t* picture, size_t length)
{
    if (!picture)
        return nullptr;
    for (const PictureSignature& signature : Signatures) {
        // The length test comes first so memcmp never reads past a picture shorter than the
        // signature. Rows are tried in table order and the first match wins.
        if (length >= signature.length &&
            std::memcmp(picture, signature.bytes, signature.length) == 0)
            return &signature.format;
    }
    return nullptr;
}
