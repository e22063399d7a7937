/*
 * Thin wrappers for the panels' combo-box lists and DPI scaling, plus a check that copies a stored
 * record only when its leading size and version words match.
 */
#include "panel_lists.h"

#include <cstddef>
#include <cstring>

LRESULT AddPanelListEntry(HWND dialog, int listId, const char* text)
{
    // The lists hold wide text; every entry the panels add is short ASCII.
    WCHAR wide[32];
    std::size_t length = 0;
    // Longer text is cut to 31 characters so the terminator still fits.
    for (; text[length] != '\0' && length + 1 < std::size(wide); ++length)
        wide[length] = static_cast<WCHAR>(static_cast<unsigned char>(text[length]));
    wide[length] = 0;
    return SendDlgItemMessageW(dialog, listId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide));
}

LRESULT PanelListSelection(HWND dialog, int listId)
{
    return SendDlgItemMessageW(dialog, listId, CB_GETCURSEL, 0, 0);
}

void SelectPanelListEntry(HWND dialog, int listId, WPARAM position)
{
    SendDlgItemMessageW(dialog, listId, CB_SETCURSEL, position, 0);
}

void SendPanelListChanged(HWND dialog, int listId)
{
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(listId, CBN_SELCHANGE), 0);
}

int ScaleForDpi(int value, int dpi)
{
    // Scales from the 96-dpi baseline: 10 at 144 dpi gives 15.
    return MulDiv(value, dpi, 96);
}

void TakeStoredRecord(const void* stored, uint32_t version, void* format, std::size_t size)
{
    if (stored == nullptr)
        return;
    uint32_t words[2];
    std::memcpy(words, stored, sizeof words);
    // Any other size or version leaves format untouched.
    if (words[0] == size && words[1] == version)
        std::memcpy(format, stored, size);
}
