// WriteID3V1: appends the 128-byte ID3v1.1 tag, as TagLib renders it, to a file.
#include <taglib/id3v1tag.h>

#include <string>

#include "host_tags.h"
#include "id3v1_file.h"
#include "mp4_genres.h"
#include "riplbase.h"
#include "tagforge.h"

namespace {

using TagLib::String;

// ID3v1 holds ISO-8859-1 only; a character it cannot hold becomes '?' instead of
// whatever its low byte would mean.
String Latin1Text(const ID3Helper* tags, const char* key)
{
    std::optional<String> text = tagforge::TextOf(tags, key);
    if (!text)
        return String();
    // TagLib holds text as UTF-16: a surrogate pair is one character, so one '?'.
    std::wstring latin1;
    const String& units = *text;
    for (unsigned int i = 0; i < units.size(); ++i) {
        const uint32_t c = static_cast<uint32_t>(units[i]);
        if (c <= 0xFF) {
            latin1 += static_cast<wchar_t>(c);
            continue;
        }
        latin1 += L'?';
        const bool pairFollows = c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() &&
                                 static_cast<uint32_t>(units[i + 1]) >= 0xDC00 &&
                                 static_cast<uint32_t>(units[i + 1]) <= 0xDFFF;
        if (pairFollows)
            ++i;
    }
    return String(latin1);
}

// The year field holds four digits: the leading number of the host's date text.
unsigned int YearOf(const ID3Helper* tags)
{
    const char* text = ID3Helper_GetStr(tags, "UTF8_Year");
    unsigned int year = 0;
    for (int i = 0; text != nullptr && i < 4 && text[i] >= '0' && text[i] <= '9'; ++i)
        year = year * 10 + (text[i] - '0');
    return year;
}

// The genre's index in the table the MPEG-4 'gnre' item uses too (letter case aside), so
// that both outputs of one track agree; 255 for none.
unsigned int GenreNumberOf(const ID3Helper* tags)
{
    const int index = MP4GenreIndex(ID3Helper_GetStr(tags, "UTF8_Category"));
    return index < 0 ? 255 : static_cast<unsigned int>(index);
}

TagLib::ByteVector RenderTag(const ID3Helper* tags)
{
    TagLib::ID3v1::Tag tag;
    tag.setTitle(Latin1Text(tags, "UTF8_Title"));
    tag.setArtist(Latin1Text(tags, "UTF8_Artist"));
    tag.setAlbum(Latin1Text(tags, "UTF8_Album"));
    tag.setComment(Latin1Text(tags, "UTF8_Comment"));
    tag.setYear(YearOf(tags));
    // The track field is one byte; a number it cannot hold is left out.
    const uint32_t track = ID3Helper_GetDword(tags, "Number");
    tag.setTrack(track <= 255 ? track : 0);
    tag.setGenreNumber(GenreNumberOf(tags));
    return tag.render();
}

}  // namespace

extern "C" int WriteID3V1(const wchar_t* path, const ID3Helper* tags)
{
    if (tags == nullptr || path == nullptr || path[0] == L'\0')
        return 0;
    try {
        const TagLib::ByteVector data = RenderTag(tags);
        if (data.size() != 128)
            return 0;
        return tagforge::AppendToExistingFile(path, data.data(), data.size()) ? 1 : 0;
    } catch (...) {
        // Nothing may escape into the C caller (the file name's conversion needs memory as
        // well); no tag is the answer, and the file keeps its length.
        return 0;
    }
}
