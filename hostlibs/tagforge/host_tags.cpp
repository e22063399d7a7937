/*
 * Turns values of the host's tag object into the TagLib strings and bytes that the ID3 renderers
 * put in frames. Each helper reads keys only through the riplbase accessors and keeps no state, so
 * the helpers may be called in any order. Absent, empty and zero values come back as nothing or
 * empty, so a caller can skip the frame.
 */
#include "host_tags.h"

#include <string>

#include "mp4_picture_formats.h"
#include "mp4_rating_steps.h"
#include "riplbase.h"

namespace tagforge {

std::optional<TagLib::String> TextOf(const ID3Helper* tags, const char* key)
{
    const char* text = ID3Helper_GetStr(tags, key);
    if (text == nullptr || text[0] == '\0')
        return std::nullopt;
    return TagLib::String(text, TagLib::String::UTF8);
}

TagLib::ByteVector BytesOf(const ID3Helper* tags, const char* key)
{
    uint32_t size = 0;
    uint8_t* data = ID3Helper_GetBinary(tags, key, &size);
    // A null result means the key is absent or holds no byte string; an empty value still comes
    // back non-null with size 0.
    if (data == nullptr)
        return TagLib::ByteVector();
    TagLib::ByteVector bytes(reinterpret_cast<const char*>(data), size);
    // TagLib now holds its own copy, so the reference that ID3Helper_GetBinary handed out goes
    // back at once.
    ID3Helper_FreeBinary(data);
    return bytes;
}

std::optional<TagLib::String> NumberPair(const ID3Helper* tags, const char* numberKey,
                                         const char* totalKey)
{
    const uint32_t number = ID3Helper_GetDword(tags, numberKey);
    if (number == 0)
        return std::nullopt;
    const uint32_t total = ID3Helper_GetDword(tags, totalKey);
    std::string text = std::to_string(number);
    if (total != 0)
        text += "/" + std::to_string(total);
    return TagLib::String(text, TagLib::String::Latin1);
}

int RatingByte(uint32_t stars)
{
    return MP4RatingByteForStars(stars);
}

const char* PictureMimeType(const TagLib::ByteVector& picture)
{
    const MP4PictureFormat* format =
        MP4FindPictureFormat(reinterpret_cast<const uint8_t*>(picture.data()), picture.size());
    return format ? format->mimeType : "image/";
}

TagLib::String AsciiUrl(const TagLib::String& url)
{
    static const char hex[] = "0123456789ABCDEF";
    const std::string utf8 = url.to8Bit(true);
    std::string ascii;
    for (unsigned char byte : utf8) {
        // For example, "é" is the UTF-8 bytes C3 A9 and is written as "%C3%A9".
        if (byte < 0x80) {
            ascii += static_cast<char>(byte);
        } else {
            ascii += '%';
            ascii += hex[byte >> 4];
            ascii += hex[byte & 0x0F];
        }
    }
    return TagLib::String(ascii, TagLib::String::Latin1);
}

}  // namespace tagforge
