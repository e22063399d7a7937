// The system's additions to the C interface: four text items, the rating item
// and the 'uuid' box of moov.udta.
#include "mp4.h"

#include "mp4_api_guard.h"
#include "mp4_items.h"

// Each of the four text setters passes its own item code and the caller's text straight to
// MP4SetTextItem and returns what that returns.
bool MP4SetLyricsText(MP4FileHandle hFile, const char* text)
{
    return MP4SetTextItem(hFile, "\xA9lyr", text);
}
bool MP4SetCopyrightText(MP4FileHandle hFile, const char* text)
{
    return MP4SetTextItem(hFile,
                          "\xA9"
                          "cpy",
                          text);
}
bool MP4SetUrlText(MP4FileHandle hFile, const char* text)
{
    return MP4SetTextItem(hFile, "\xA9url", text);
}
bool MP4SetEncodedByText(MP4FileHandle hFile, const char* text)
{
    return MP4SetTextItem(hFile,
                          "\xA9"
                          "enc",
                          text);
}

// The rating is stored as a one-byte value of 'popm', the item the system's table gives the
// rating-byte kind and whose new 'data' box gets flag 21.
bool MP4SetRatingByte(MP4FileHandle hFile, uint8_t rating)
{
    return MP4FileGuard(hFile, false,
                        [&](MP4File* file) { return SetItemValue(file, "popm", &rating, 1); });
}

bool MP4AddUdtaUuid(MP4FileHandle hFile, const uint8_t* extendedType, const uint8_t* payload,
                    uint32_t payloadLength)
{
    // The extended type, payload and length pass unchanged to the file's AddUdtaUuid through the
    // handle guard.
    return MP4FileGuard(hFile, false, [&](MP4File* file) {
        return file->AddUdtaUuid(extendedType, payload, payloadLength);
    });
}
