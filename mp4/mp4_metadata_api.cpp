// The item setters of the C interface: each names its item's row, whose kind
// says how the value becomes the item's bytes.
#include "mp4.h"

#include "mp4_api_guard.h"
#include "mp4_genres.h"
#include "mp4_items.h"

namespace {

// Shared by the single-item setters, and it returns false on every failure.
bool MP4SetItem(MP4FileHandle hFile, const char* code, const MP4ItemValue& value)
{
    // Bytes that are not there are refused before the file is looked at.
    if (value.length && !value.bytes)
        return false;
    // MP4FileGuard runs SetItem on the handle's file, and a thrown MP4Error comes back as false.
    return MP4FileGuard(hFile, false, [&](MP4File* file) { return SetItem(file, code, value); });
}

}  // namespace

bool MP4SetMetadataName(MP4FileHandle hFile, const char* value)
{
    // A null value reaches MP4RenderItemValue, which throws, so the setter returns false.
    return MP4SetItem(hFile, MP4ItemCode::Name, {.text = value});
}
bool MP4SetMetadataArtist(MP4FileHandle hFile, const char* value)
{
    return MP4SetItem(hFile, MP4ItemCode::Artist, {.text = value});
}
bool MP4SetMetadataAlbumArtist(MP4FileHandle hFile, const char* value)
{
    return MP4SetItem(hFile, MP4ItemCode::AlbumArtist, {.text = value});
}
bool MP4SetMetadataAlbum(MP4FileHandle hFile, const char* value)
{
    return MP4SetItem(hFile, MP4ItemCode::Album, {.text = value});
}
bool MP4SetMetadataComment(MP4FileHandle hFile, const char* value)
{
    return MP4SetItem(hFile, MP4ItemCode::Comment, {.text = value});
}
bool MP4SetMetadataYear(MP4FileHandle hFile, const char* value)
{
    return MP4SetItem(hFile, MP4ItemCode::Year, {.text = value});
}
bool MP4SetMetadataWriter(MP4FileHandle hFile, const char* value)
{
    return MP4SetItem(hFile, MP4ItemCode::Writer, {.text = value});
}
bool MP4SetMetadataTool(MP4FileHandle hFile, const char* value)
{
    return MP4SetItem(hFile, MP4ItemCode::Tool, {.text = value});
}

// A standard genre name is stored as its position, any other as text; the
// item of the other form goes.
bool MP4SetMetadataGenre(MP4FileHandle hFile, const char* value)
{
    return MP4FileGuard(hFile, false, [&](MP4File* file) {
        // A null name returns false without touching either genre item.
        if (!value)
            return false;
        // MP4GenreIndex counts from 0 and the stored number from 1, so index 0 is stored as 1.
        int index = MP4GenreIndex(value);
        // The other form is removed before this one is set, so after success only one genre item
        // stands.
        if (index < 0) {
            RemoveItem(file, MP4ItemCode::GenreNumber);
            return SetItem(file, MP4ItemCode::GenreText, {.text = value});
        }
        RemoveItem(file, MP4ItemCode::GenreText);
        return SetItem(file, MP4ItemCode::GenreNumber, {.number = uint64_t(index) + 1});
    });
}

bool MP4SetMetadataTrack(MP4FileHandle hFile, uint16_t track, uint16_t totalTracks)
{
    // The uint16_t parameters already keep both values within the 16 bits each that the pair
    // stores.
    return MP4SetItem(hFile, MP4ItemCode::Track, {.number = track, .total = totalTracks});
}
bool MP4SetMetadataDisk(MP4FileHandle hFile, uint16_t disk, uint16_t totalDisks)
{
    return MP4SetItem(hFile, MP4ItemCode::Disk, {.number = disk, .total = totalDisks});
}
bool MP4SetMetadataCompilation(MP4FileHandle hFile, uint8_t cpl)
{
    // Only the lowest bit of cpl is stored, so 2 is written as 0.
    return MP4SetItem(hFile, MP4ItemCode::Compilation, {.number = cpl});
}
bool MP4SetMetadataCoverArt(MP4FileHandle hFile, const uint8_t* coverArt, uint32_t size)
{
    // A null pointer with a non-zero size is refused in MP4SetItem before the file is looked at;
    // size 0 stores an empty picture with flags 0.
    return MP4SetItem(hFile, MP4ItemCode::CoverArt, {.bytes = coverArt, .length = size});
}

bool MP4SetMetadataFreeForm(MP4FileHandle hFile, const char* name, const uint8_t* pValue,
                            uint32_t valueSize, const char* owner)
{
    return MP4FileGuard(hFile, false, [&](MP4File* file) {
        // Always appends a new item; a failure inside AddFreeFormItem throws and becomes false.
        AddFreeFormItem(file, name, pValue, valueSize, owner);
        return true;
    });
}

// The system's additions.
bool MP4SetLyricsText(MP4FileHandle hFile, const char* text)
{
    return MP4SetItem(hFile, MP4ItemCode::Lyrics, {.text = text});
}
bool MP4SetCopyrightText(MP4FileHandle hFile, const char* text)
{
    return MP4SetItem(hFile, MP4ItemCode::Copyright, {.text = text});
}
bool MP4SetUrlText(MP4FileHandle hFile, const char* text)
{
    return MP4SetItem(hFile, MP4ItemCode::Url, {.text = text});
}
bool MP4SetEncodedByText(MP4FileHandle hFile, const char* text)
{
    return MP4SetItem(hFile, MP4ItemCode::EncodedBy, {.text = text});
}
bool MP4SetRatingByte(MP4FileHandle hFile, uint8_t rating)
{
    // Rating is a one-byte Integer row, so the byte is stored unchanged.
    return MP4SetItem(hFile, MP4ItemCode::Rating, {.number = rating});
}
