// What the panel tests do as a host does: a parent window of the host's own, the
// panel's drop-down lists read and picked as a user picks them, the dialog template
// read back from a module's resources, and pixels read from a window's surface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/win32.h"

namespace paneltest {

struct ListState {
    std::vector<std::string> entries;
    int selected = -1;  // -1: no selection

    // The selected entry's text, or "" without a selection.
    std::string selectedText() const;
};

// A plain window of the host's own that a panel fills.
HWND CreateHostWindow();
// The panel's dialog: the first child of the host window (null when there is none).
HWND PanelDialog(HWND hostWindow);
ListState ReadList(HWND dialog, int listId);
// Selects the entry with exactly this text and sends the dialog the change
// notification with the list's window, as the list does on a user's pick. False when no
// entry has the text.
bool PickEntry(HWND dialog, int listId, const std::string& text);

// Position and size of a window relative to its parent's client area. (The system answers
// a drop-down list's closed height; this layer answers the dropped-down height it was given.)
struct Placement {
    int x, y, width, height;
    bool operator==(const Placement&) const = default;
};
Placement PlacementOf(HWND window);
// The module a window was created from: for a panel's dialog, the plug-in whose template it is.
HMODULE ModuleOfWindow(HWND window);

// Repaints the window now, as the system does when it needs painting.
void Repaint(HWND window);
// GetPixel on the window's display context, as bytes blue, green, red.
struct Rgb {
    int red, green, blue;
    bool operator==(const Rgb&) const = default;
};
Rgb PixelAt(HWND window, int x, int y);

// Dialog 104 as stored in a module's resources (an extended template).
struct TemplateItem {
    uint32_t helpId, exStyle, style;
    int16_t x, y, cx, cy;
    uint32_t id;
    uint16_t classAtom;  // 0 when the class is named
    std::u16string className;
    std::u16string title;
    uint16_t extraCount;
};
struct DialogTemplate {
    uint16_t version, signature;
    uint32_t helpId, exStyle, style;
    uint16_t itemCount;
    int16_t x, y, cx, cy;
    std::u16string menu, windowClass, title;
    uint16_t pointSize, weight;
    uint8_t italic, charset;
    std::u16string typeface;
    std::vector<TemplateItem> items;
};
// False when the module has no dialog 104 or its bytes do not parse.
bool ReadDialogTemplate(HMODULE module, int dialogId, DialogTemplate& dialogTemplate);

// The live windows and GDI objects, to see that a closed panel leaves nothing behind.
struct LiveObjects {
    DWORD windows, gdiObjects;
    bool operator==(const LiveObjects&) const = default;
};
LiveObjects CountLiveObjects();

// Makes the named layer function fail from now on until the guard goes. The system's own
// functions cannot be made to fail: armed() tells whether the switch took.
class FailingFunction {
public:
    explicit FailingFunction(const char* name, unsigned succeedingCalls = 0);
    ~FailingFunction();
    bool armed() const { return armed_; }

private:
    bool armed_;
};

// A parent window that the system refuses for a panel: a window that no longer exists.
HWND DestroyedWindow();

}  // namespace paneltest
