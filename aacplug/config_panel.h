// The settings panel: the record behind the panel handle and its dialog procedure.
#pragma once

#include <cstdint>

#include "drivers_and_tables.h"
#include "win32/win32.h"

// Dialog 104 of the plug-in's resources and its two lists.
constexpr int ConfigDialogId = 104;
constexpr int ChannelModeListId = 1001;
constexpr int BitrateListId = 1002;

// At most four channel modes are listed.
constexpr int ChannelModeListPositions = 4;

struct AacConfigPanel {
    HWND dialog;  // null when the dialog could not be created
    HFONT font;   // the host's, may be null; never deleted here
    int32_t dpi;
    AacFormat format;  // the panel's own copy of the record
    EncoderMode mode;  // decides only whether the logo is shown
    // The ChannelMode of each position of the channel-mode list; 0 where the list has
    // no entry.
    uint32_t listedChannelModes[ChannelModeListPositions];
};

INT_PTR CALLBACK AacConfigPanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void OpenAacConfigPanel(EncoderMode mode, HWND parent, void** panelOut, const void* stored,
                        HFONT font, int dpi);
void CopyAacConfigPanelFormat(const void* panel, void* destination);
void CloseAacConfigPanel(void* panel);
