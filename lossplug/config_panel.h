// The settings panel: the record behind the panel handle and its dialog procedure.
#pragma once

#include <cstdint>

#include "lossless_format.h"
#include "win32/win32.h"

// Dialog 104 of the plug-in's resources and its three lists.
constexpr int ConfigDialogId = 104;
constexpr int ChannelListId = 1000;
constexpr int BitsListId = 1001;
constexpr int SampleRateListId = 1002;

struct LosslessConfigPanel {
    HWND dialog;  // null when the dialog could not be created
    HFONT font;   // the host's, may be null; never deleted here
    int32_t dpi;
    LosslessFormat format;  // the panel's own copy of the record
};

INT_PTR CALLBACK LosslessConfigPanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void OpenLosslessConfigPanel(HWND parent, void** panelOut, const void* stored, HFONT font, int dpi);
void CopyLosslessConfigPanelFormat(const void* panel, void* destination);
void CloseLosslessConfigPanel(void* panel);
