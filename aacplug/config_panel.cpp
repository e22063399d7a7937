// The settings panel: two drop-down lists, the bit rate on the left and the channel mode
// on the right. Every pick is written into the panel's own copy of the record at once;
// the host fetches it with the get-format entry point before it closes the panel.
#include "config_panel.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "panel_lists.h"
#include "plugin_module.h"
#include "pulse_logo.h"

namespace {

struct RateTables {
    const uint32_t* rates;
    const uint32_t* masks;
    uint32_t rows;
};

// The tables of the record's coding. Any non-zero heAac shows, selects and edits the
// HE-AAC rates, so the list and the record always speak of the same table.
RateTables TablesOf(const AacFormat& format)
{
    if (format.heAac != 0)
        return {HeAacBitrates, HeAacChannelModeMasks, HeAacBitrateCount};
    return {AacBitrates, AacChannelModeMasks, AacBitrateCount};
}

struct ListedChannelMode {
    ChannelMode mode;
    const char* text;
};

// The order in which the channel-mode list offers the modes a rate allows.
constexpr ListedChannelMode ChannelModeEntries[] = {
    {Auto, "Auto"},
    {Mono, "Mono"},
    {ParametricStereo, "Parametric Stereo"},
    {Stereo, "Stereo"},
};

AacConfigPanel* PanelOf(HWND window)
{
    return reinterpret_cast<AacConfigPanel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The ChannelMode recorded for the channel-mode list's selection, or 0 when the list
// has no selection or the selected position maps to nothing.
uint32_t SelectedChannelMode(const AacConfigPanel& panel)
{
    const LRESULT position = PanelListSelection(panel.dialog, ChannelModeListId);
    if (position < 0 || position >= ChannelModeListPositions)
        return 0;
    return panel.listedChannelModes[position];
}

void LayOut(const AacConfigPanel& panel)
{
    const int dpi = panel.dpi;
    MoveWindow(panel.dialog, 0, 0, ScaleForDpi(206, dpi), ScaleForDpi(72, dpi), FALSE);
    // The heights are those of the lists when dropped down.
    MoveWindow(GetDlgItem(panel.dialog, BitrateListId), 0, ScaleForDpi(2, dpi),
               ScaleForDpi(80, dpi), ScaleForDpi(68, dpi), FALSE);
    MoveWindow(GetDlgItem(panel.dialog, ChannelModeListId), ScaleForDpi(84, dpi),
               ScaleForDpi(2, dpi), ScaleForDpi(122, dpi), ScaleForDpi(68, dpi), FALSE);
}

void Initialise(HWND dialog, AacConfigPanel* panel)
{
    // CreateDialogParamA has not returned yet, so the panel learns its window here.
    panel->dialog = dialog;
    if (IsDolbyPulseMode(panel->mode))
        LoadPulseLogo(dialog);
    if (panel->font != nullptr) {
        // The dialog itself keeps its template font.
        for (int list : {BitrateListId, ChannelModeListId})
            SendDlgItemMessageW(dialog, list, WM_SETFONT, reinterpret_cast<WPARAM>(panel->font),
                                FALSE);
    }
    LayOut(*panel);
    SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(panel));

    const RateTables tables = TablesOf(panel->format);
    for (uint32_t row = 0; row < tables.rows; ++row) {
        char text[24];
        std::snprintf(text, sizeof text, "%u kbit/s", tables.rates[row]);
        AddPanelListEntry(dialog, BitrateListId, text);
    }
    // A rate that no row holds selects row 0.
    SelectPanelListEntry(dialog, BitrateListId,
                         FindRateIndex(panel->format.bitrate, tables.rates, tables.rows));
    // Fills the channel-mode list and normalises the record before the open returns.
    SendPanelListChanged(dialog, BitrateListId);
}

void OnRateChanged(AacConfigPanel& panel)
{
    const RateTables tables = TablesOf(panel.format);
    uint32_t kept = panel.format.channelMode;
    if (const uint32_t selected = SelectedChannelMode(panel))
        kept = selected;

    const LRESULT row = PanelListSelection(panel.dialog, BitrateListId);
    if (row >= 0 && static_cast<uint32_t>(row) < tables.rows) {
        panel.format.bitrate = tables.rates[row];
        SendDlgItemMessageW(panel.dialog, ChannelModeListId, CB_RESETCONTENT, 0, 0);
        for (uint32_t& listed : panel.listedChannelModes)
            listed = 0;
        const uint32_t mask = tables.masks[row];
        for (const ListedChannelMode& entry : ChannelModeEntries) {
            if ((mask & entry.mode) == 0)
                continue;
            // An entry the list refuses is recorded nowhere.
            const LRESULT position = AddPanelListEntry(panel.dialog, ChannelModeListId, entry.text);
            if (position < 0 || position >= ChannelModeListPositions)
                continue;
            panel.listedChannelModes[position] = entry.mode;
            if (entry.mode == kept)
                SelectPanelListEntry(panel.dialog, ChannelModeListId, position);
        }
    }
    if (PanelListSelection(panel.dialog, ChannelModeListId) == CB_ERR)
        SelectPanelListEntry(panel.dialog, ChannelModeListId, 0);
    SendPanelListChanged(panel.dialog, ChannelModeListId);
}

void OnChannelModeChanged(AacConfigPanel& panel)
{
    if (const uint32_t selected = SelectedChannelMode(panel))
        panel.format.channelMode = selected;
}

}  // namespace

INT_PTR CALLBACK AacConfigPanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Every message answers 0: the dialog manager's own handling follows, and no focus
    // is set at initialisation.
    if (message == WM_INITDIALOG) {
        Initialise(window, reinterpret_cast<AacConfigPanel*>(lParam));
        return 0;
    }
    AacConfigPanel* panel = PanelOf(window);
    if (panel == nullptr)
        return 0;
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) != CBN_SELCHANGE)
            break;
        if (LOWORD(wParam) == BitrateListId)
            OnRateChanged(*panel);
        else if (LOWORD(wParam) == ChannelModeListId)
            OnChannelModeChanged(*panel);
        break;
    case WM_PAINT:
        if (IsDolbyPulseMode(panel->mode))
            PaintPulseLogo(window);
        break;
    case WM_CLOSE:
        // Hidden only; the close entry point destroys the window.
        EndDialog(window, 0);
        break;
    default:
        break;
    }
    return 0;
}

void OpenAacConfigPanel(EncoderMode mode, HWND parent, void** panelOut, const void* stored,
                        HFONT font, int dpi)
{
    if (panelOut == nullptr)
        return;
    // Without memory for the record the host gets no panel: a null handle, which the
    // other two entry points ignore.
    auto* panel = new (std::nothrow) AacConfigPanel{};
    *panelOut = panel;
    if (panel == nullptr)
        return;
    panel->font = font;
    panel->dpi = dpi;
    panel->mode = mode;
    FillDefaultAacFormat(mode, &panel->format);
    TakeStoredRecord(stored, AacFormatVersion, &panel->format, sizeof panel->format);
    panel->dialog = CreateDialogParamA(PluginModuleHandle, MAKEINTRESOURCEA(ConfigDialogId), parent,
                                       AacConfigPanelProc, reinterpret_cast<LPARAM>(panel));
}

void CopyAacConfigPanelFormat(const void* panel, void* destination)
{
    CopyPanelFormat<AacConfigPanel>(panel, destination);
}

void CloseAacConfigPanel(void* panel)
{
    DestroyPanel<AacConfigPanel>(panel);
}
