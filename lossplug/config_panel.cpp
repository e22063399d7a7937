// The settings panel: bits per sample, channels and sample rate, left to right. Only the
// rate is a real choice; the other two lists hold the one value every encode uses.
#include "config_panel.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "panel_lists.h"
#include "plugin_module.h"

namespace {

constexpr uint32_t ListedChannels = 2;
constexpr uint32_t ListedBitsPerSample = 16;
constexpr uint32_t RateCount = std::size(LosslessSampleRates);

LosslessConfigPanel* PanelOf(HWND window)
{
    return reinterpret_cast<LosslessConfigPanel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void LayOut(HWND dialog, int dpi)
{
    MoveWindow(dialog, 0, 0, ScaleForDpi(206, dpi), ScaleForDpi(72, dpi), FALSE);
    // The heights are those of the lists when dropped down.
    MoveWindow(GetDlgItem(dialog, BitsListId), 0, ScaleForDpi(2, dpi), ScaleForDpi(58, dpi),
               ScaleForDpi(68, dpi), FALSE);
    MoveWindow(GetDlgItem(dialog, ChannelListId), ScaleForDpi(62, dpi), ScaleForDpi(2, dpi),
               ScaleForDpi(60, dpi), ScaleForDpi(68, dpi), FALSE);
    MoveWindow(GetDlgItem(dialog, SampleRateListId), ScaleForDpi(126, dpi), ScaleForDpi(2, dpi),
               ScaleForDpi(80, dpi), ScaleForDpi(68, dpi), FALSE);
}

// Entry 0 is "Auto"; entry n + 1 is rate n of the table.
WPARAM RateListEntry(uint32_t sampleRate)
{
    for (uint32_t n = 0; n < RateCount; ++n)
        if (LosslessSampleRates[n] == sampleRate)
            return n + 1;
    return 0;
}

void Initialise(HWND dialog, LosslessConfigPanel* panel)
{
    // CreateDialogParamA has not returned yet, so the panel learns its window here.
    panel->dialog = dialog;
    if (panel->font != nullptr) {
        // The dialog itself keeps its template font.
        for (int list : {BitsListId, ChannelListId, SampleRateListId})
            SendDlgItemMessageW(dialog, list, WM_SETFONT, reinterpret_cast<WPARAM>(panel->font),
                                FALSE);
    }
    LayOut(dialog, panel->dpi);
    AddPanelListEntry(dialog, ChannelListId, "Stereo");
    AddPanelListEntry(dialog, BitsListId, "16-bit");
    AddPanelListEntry(dialog, SampleRateListId, "Auto");
    for (uint32_t rate : LosslessSampleRates) {
        char text[24];
        std::snprintf(text, sizeof text, "%u Hz", rate);
        AddPanelListEntry(dialog, SampleRateListId, text);
    }
    SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(panel));
    // Whatever the record holds, the lists show the one value they offer; the record
    // keeps its words until the user picks.
    SelectPanelListEntry(dialog, ChannelListId, 0);
    SelectPanelListEntry(dialog, BitsListId, 0);
    SelectPanelListEntry(dialog, SampleRateListId, RateListEntry(panel->format.sampleRate));
}

void OnListChanged(HWND dialog, LosslessConfigPanel& panel, int listId)
{
    switch (listId) {
    case ChannelListId:
        panel.format.channels = ListedChannels;
        break;
    case BitsListId:
        panel.format.bitsPerSample = ListedBitsPerSample;
        break;
    case SampleRateListId: {
        const LRESULT entry = PanelListSelection(dialog, SampleRateListId);
        if (entry == 0)
            panel.format.sampleRate = 0;
        else if (entry >= 1 && entry <= static_cast<LRESULT>(RateCount))
            panel.format.sampleRate = LosslessSampleRates[entry - 1];
        break;
    }
    default:
        break;
    }
}

}  // namespace

INT_PTR CALLBACK LosslessConfigPanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Every message answers 0: the dialog manager's own handling follows, and no focus
    // is set at initialisation.
    if (message == WM_INITDIALOG) {
        Initialise(window, reinterpret_cast<LosslessConfigPanel*>(lParam));
        return 0;
    }
    LosslessConfigPanel* panel = PanelOf(window);
    if (panel == nullptr)
        return 0;
    if (message == WM_CLOSE) {
        // Hidden only; the close entry point destroys the window.
        EndDialog(window, 0);
    } else if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE) {
        OnListChanged(window, *panel, LOWORD(wParam));
    }
    return 0;
}

void OpenLosslessConfigPanel(HWND parent, void** panelOut, const void* stored, HFONT font, int dpi)
{
    if (panelOut == nullptr)
        return;
    // Without memory for the record the host gets no panel: a null handle, which the
    // other two entry points ignore.
    auto* panel = new (std::nothrow) LosslessConfigPanel{};
    *panelOut = panel;
    if (panel == nullptr)
        return;
    panel->font = font;
    panel->dpi = dpi;
    FillDefaultLosslessFormat(&panel->format);
    TakeStoredRecord(stored, LosslessFormatVersion, &panel->format, sizeof panel->format);
    panel->dialog = CreateDialogParamA(PluginModuleHandle, MAKEINTRESOURCEA(ConfigDialogId), parent,
                                       LosslessConfigPanelProc, reinterpret_cast<LPARAM>(panel));
}

void CopyLosslessConfigPanelFormat(const void* panel, void* destination)
{
    CopyPanelFormat<LosslessConfigPanel>(panel, destination);
}

void CloseLosslessConfigPanel(void* panel)
{
    DestroyPanel<LosslessConfigPanel>(panel);
}
