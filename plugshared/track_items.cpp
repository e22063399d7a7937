#include "track_items.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "mp4_rating_steps.h"
#include "riplbase.h"

#ifndef TOLVANA_WEB_ADDRESS
#define TOLVANA_WEB_ADDRESS "https://www.tolvana.app"
#endif

namespace {

using TextSetter = bool (*)(MP4FileHandle, const char*);

struct TextRow {
    const char* key;
    TextSetter set;
};

// The text rows in the order they appear in 'ilst'.
constexpr TextRow TextRows[] = {
    {"UTF8_Title", MP4SetMetadataName},
    {"UTF8_Artist", MP4SetMetadataArtist},
    {"UTF8_AlbumArtist", MP4SetMetadataAlbumArtist},
    {"UTF8_Album", MP4SetMetadataAlbum},
    {"UTF8_Category", MP4SetMetadataGenre},
    {"UTF8_Comment", MP4SetMetadataComment},
    {"UTF8_Lyrics", MP4SetLyricsText},
    {"UTF8_Year", MP4SetMetadataYear},
    {"UTF8_Copyright", MP4SetCopyrightText},
    {"UTF8_URL", MP4SetUrlText},
    {"UTF8_EncodedBy", MP4SetEncodedByText},
    {"UTF8_Composer", MP4SetMetadataWriter},
};

void WriteTagReplayGain(MP4FileHandle file, const ID3Helper* tags)
{
    char text[32];
    const float gain = ID3Helper_GetFloat(tags, "TrackGain");
    if (!ID3Helper_IsNaN(gain) && FormatReplayGainText(text, gain))
        WriteFreeFormText(file, ReplayGainTrackGainName, text);
    const float peak = ID3Helper_GetFloat(tags, "TrackPeak");
    if (!ID3Helper_IsNaN(peak) && FormatReplayPeakText(text, peak))
        WriteFreeFormText(file, ReplayGainTrackPeakName, text);
}

bool FormatFinite(char (&text)[32], double value, const char* format)
{
    if (!std::isfinite(value))
        return false;
    const int n = std::snprintf(text, sizeof text, format, value);
    return n >= 0 && static_cast<std::size_t>(n) < sizeof text;
}

}  // namespace

void WriteFreeFormText(MP4FileHandle file, const char* name, const char* text, const char* owner)
{
    MP4SetMetadataFreeForm(file, name, reinterpret_cast<const uint8_t*>(text),
                           static_cast<uint32_t>(std::strlen(text)), owner);
}

const char* EncodingToolText()
{
    return "Tolvana (" TOLVANA_WEB_ADDRESS ")";
}

bool FormatReplayGainText(char (&text)[32], float gainDb)
{
    return FormatFinite(text, static_cast<double>(gainDb), "%0.2f dB");
}

bool FormatReplayPeakText(char (&text)[32], float peak)
{
    return FormatFinite(text, static_cast<double>(peak), "%0.6f");
}

void WriteTrackItems(MP4FileHandle file, const ID3Helper* tags, TagReplayGain replayGain)
{
    if (ID3Helper_GetDword(tags, "Meta_Enable") == 0)
        return;
    // The setters' results are not looked at: a value the library refuses for what it is
    // is skipped and the encode goes on, since the host wants the audio even without that
    // tag. One the library cannot store for lack of memory marks the file, whose close then
    // fails: a file reported as written never lacks an item it was given.

    const uint32_t number = ID3Helper_GetDword(tags, "Number");
    const uint32_t totalTracks = ID3Helper_GetDword(tags, "Total_Tracks");
    if (number != 0)
        MP4SetMetadataTrack(file, static_cast<uint16_t>(number),
                            static_cast<uint16_t>(totalTracks));

    const uint32_t disc = ID3Helper_GetDword(tags, "Disc");
    const uint32_t totalDiscs = ID3Helper_GetDword(tags, "Total_Discs");
    if (disc != 0)
        MP4SetMetadataDisk(file, static_cast<uint16_t>(disc), static_cast<uint16_t>(totalDiscs));

    const uint32_t compilation = ID3Helper_GetDword(tags, "Compilation");
    if (compilation != 0)
        MP4SetMetadataCompilation(file, static_cast<uint8_t>(compilation & 1));

    for (const TextRow& row : TextRows) {
        if (const char* text = ID3Helper_GetStr(tags, row.key))
            row.set(file, text);
    }

    if (replayGain == TagReplayGain::Include)
        WriteTagReplayGain(file, tags);

    const uint32_t stars = ID3Helper_GetDword(tags, "Rating");
    if (stars != 0)
        MP4SetRatingByte(file, MP4RatingByteForStars(stars));

    // Null only when there is no cover: riplbase hands out a value it holds without memory.
    uint32_t coverSize = 0;
    if (uint8_t* cover = ID3Helper_GetBinary(tags, "Cover_Art", &coverSize)) {
        // Empty data is neither written nor handed back: riplbase owns nothing for it.
        if (coverSize != 0) {
            MP4SetMetadataCoverArt(file, cover, coverSize);
            ID3Helper_FreeBinary(cover);
        }
    }

    MP4SetMetadataTool(file, EncodingToolText());
}
