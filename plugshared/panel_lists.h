// Small pieces both settings panels use: their drop-down lists, their layout and the
// stored record they start from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "win32/win32.h"

// Appends an entry to the list control listId of dialog; text is ASCII and becomes the
// list's wide text. Answers what the list answers: the new entry's position, or
// CB_ERR / CB_ERRSPACE.
LRESULT AddPanelListEntry(HWND dialog, int listId, const char* text);

// The list's selected position, or CB_ERR when nothing is selected.
LRESULT PanelListSelection(HWND dialog, int listId);

// Selects a position of the list; the list sends no change notification for it.
void SelectPanelListEntry(HWND dialog, int listId, WPARAM position);

// Tells the dialog that the user changed the selection of list listId, as the list
// itself does on a user's pick, without naming the control window.
void SendPanelListChanged(HWND dialog, int listId);

// Copies the host's stored record over format (size bytes) when its first two words, the
// size and the layout version, are size and version; otherwise format keeps what it holds.
void TakeStoredRecord(const void* stored, uint32_t version, void* format, std::size_t size);

// value x dpi / 96, rounded as MulDiv rounds: halves away from zero.
int ScaleForDpi(int value, int dpi);

// The get-format and close entry points of either panel record (a record with `dialog` and
// `format`). A null handle, as a failed open gives, or a null destination does nothing.
template <class Panel>
void CopyPanelFormat(const void* panel, void* destination)
{
    if (panel == nullptr || destination == nullptr)
        return;
    const auto& format = static_cast<const Panel*>(panel)->format;
    std::memcpy(destination, &format, sizeof format);
}

template <class Panel>
void DestroyPanel(void* panel)
{
    if (panel == nullptr)
        return;
    auto* record = static_cast<Panel*>(panel);
    if (record->dialog != nullptr)
        DestroyWindow(record->dialog);
    delete record;
}
