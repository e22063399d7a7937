// The library's item setters.
#include "mp4.h"

#include "mp4_api_guard.h"
#include "mp4_genres.h"
#include "mp4_items.h"

bool MP4SetTextItem(MP4FileHandle hFile, const char* code, const char* text)
{
    return MP4FileGuard(hFile, false, [&](MP4File* file) { return SetItemText(file, code, text); });
}

namespace {

bool SetBytes(MP4FileHandle hFile, const char* code, const uint8_t* value, size_t length)
{
    return MP4FileGuard(hFile, false,
                        [&](MP4File* file) { return SetItemValue(file, code, value, length); });
}

}  // namespace

bool MP4SetMetadataName(MP4FileHandle hFile, const char* value)
{
    return MP4SetTextItem(hFile, "\xA9nam", value);
}
bool MP4SetMetadataArtist(MP4FileHandle hFile, const char* value)
{
    return MP4SetTextItem(hFile,
                          "\xA9"
                          "ART",
                          value);
}
bool MP4SetMetadataAlbumArtist(MP4FileHandle hFile, const char* value)
{
    return MP4SetTextItem(hFile, "aART", value);
}
bool MP4SetMetadataAlbum(MP4FileHandle hFile, const char* value)
{
    return MP4SetTextItem(hFile,
                          "\xA9"
                          "alb",
                          value);
}
bool MP4SetMetadataComment(MP4FileHandle hFile, const char* value)
{
    return MP4SetTextItem(hFile,
                          "\xA9"
                          "cmt",
                          value);
}
bool MP4SetMetadataYear(MP4FileHandle hFile, const char* value)
{
    return MP4SetTextItem(hFile,
                          "\xA9"
                          "day",
                          value);
}
bool MP4SetMetadataWriter(MP4FileHandle hFile, const char* value)
{
    return MP4SetTextItem(hFile, "\xA9wrt", value);
}
bool MP4SetMetadataTool(MP4FileHandle hFile, const char* value)
{
    return MP4SetTextItem(hFile, "\xA9too", value);
}

bool MP4SetMetadataGenre(MP4FileHandle hFile, const char* value)
{
    return MP4FileGuard(hFile, false, [&](MP4File* file) {
        if (!value)
            return false;
        int index = MP4GenreIndex(value);
        if (index < 0) {
            RemoveItem(file, "gnre");
            return SetItemText(file, "\xA9gen", value);
        }
        RemoveItem(file, "\xA9gen");
        const uint8_t number[2] = {0, static_cast<uint8_t>(index + 1)};
        return SetItemValue(file, "gnre", number, sizeof number);
    });
}

bool MP4SetMetadataTrack(MP4FileHandle hFile, uint16_t track, uint16_t totalTracks)
{
    const uint8_t value[8] = {
        0, 0, uint8_t(track >> 8), uint8_t(track), uint8_t(totalTracks >> 8), uint8_t(totalTracks),
        0, 0};
    return SetBytes(hFile, "trkn", value, sizeof value);
}

bool MP4SetMetadataDisk(MP4FileHandle hFile, uint16_t disk, uint16_t totalDisks)
{
    const uint8_t value[6] = {
        0, 0, uint8_t(disk >> 8), uint8_t(disk), uint8_t(totalDisks >> 8), uint8_t(totalDisks)};
    return SetBytes(hFile, "disk", value, sizeof value);
}

bool MP4SetMetadataCompilation(MP4FileHandle hFile, uint8_t cpl)
{
    const uint8_t value = cpl & 1;
    return SetBytes(hFile, "cpil", &value, 1);
}

bool MP4SetMetadataCoverArt(MP4FileHandle hFile, const uint8_t* coverArt, uint32_t size)
{
    if (size && !coverArt)
        return false;
    return SetBytes(hFile, "covr", coverArt, size);
}

bool MP4SetMetadataFreeForm(MP4FileHandle hFile, const char* name, const uint8_t* pValue,
                            uint32_t valueSize, const char* owner)
{
    return MP4FileGuard(hFile, false, [&](MP4File* file) {
        AddFreeFormItem(file, name, pValue, valueSize, owner);
        return true;
    });
}
