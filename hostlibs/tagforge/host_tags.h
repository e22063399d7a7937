// Reading the host's tag object for the ID3 renderers.
#pragma once

#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

#include <cstdint>
#include <optional>

struct ID3Helper;

namespace tagforge {

// The key's text, or nothing when the key is absent or its text is empty.
std::optional<TagLib::String> TextOf(const ID3Helper* tags, const char* key);
// The key's bytes; empty when absent (riplbase hands out a value it holds without taking
// memory). Throws std::bad_alloc when there is no memory for TagLib's copy.
TagLib::ByteVector BytesOf(const ID3Helper* tags, const char* key);

// "n/N", or "n" when the total is 0; nothing when n is 0.
std::optional<TagLib::String> NumberPair(const ID3Helper* tags, const char* numberKey,
                                         const char* totalKey);

// The host's 1 to 5 stars (more counts as 5) on the 0-255 scale of a popularimeter
// frame, by the steps the MPEG-4 rating item uses (mp4_rating_steps.h); 0 for no rating.
int RatingByte(uint32_t stars);

// The image type of a picture from its first bytes, as the MPEG-4 cover item tells its
// format (mp4_picture_formats.h): "image/jpeg", "image/png", "image/bmp", or "image/"
// (which readers take as an unnamed image type) for anything else.
const char* PictureMimeType(const TagLib::ByteVector& picture);

// A URL made of Latin-1 characters only, as URL frames hold: every non-ASCII character
// goes as its UTF-8 bytes in %XX form.
TagLib::String AsciiUrl(const TagLib::String& url);

}  // namespace tagforge
