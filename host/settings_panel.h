// A plug-in's settings panel opened the way the desktop host opens it: as a child of a
// window of the host's own, with the stored record (or none), the host's dialog font and
// the screen's dots per inch. The host reads the panel's drop-down lists and picks
// entries as a user's clicks do; it never looks inside the record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin_loader.h"
#include "win32/win32.h"

namespace riplhost {

struct PanelList {
    int controlId = 0;
    std::vector<std::string> entries;  // UTF-8, in list order
    int selected = -1;                 // -1: no selection
};

class SettingsPanel {
public:
    // stored: the record to edit, or null for none. The panel is open once this returns,
    // even when the plug-in could not create its dialog (then it shows no lists).
    SettingsPanel(EncoderPlugin& plugin, int mode, const std::vector<uint32_t>* stored, int dpi);
    ~SettingsPanel();
    SettingsPanel(const SettingsPanel&) = delete;
    SettingsPanel& operator=(const SettingsPanel&) = delete;

    // The panel's lists from left to right.
    std::vector<PanelList> lists() const;
    // Selects the entry whose text is exactly text and tells the panel, as the list does
    // when the user picks it. False with error naming the entries offered (not the text,
    // which the caller shows) when no list holds such an entry.
    bool pick(const std::string& text, std::string& error);
    // The record as edited so far, through the get-format entry point.
    std::vector<uint32_t> record();

private:
    std::vector<HWND> listWindows() const;

    EncoderPlugin& plugin_;
    int mode_;
    unsigned long recordSize_ = 0;
    HWND parent_ = nullptr;
    void* panel_ = nullptr;
};

// "48 kbit/s, 56 kbit/s (selected), ..." for error messages and listings.
std::string DescribeEntries(const std::vector<PanelList>& lists);

}  // namespace riplhost
