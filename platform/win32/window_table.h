// The window table that the window, combo box, dialog and painting parts of this layer
// share, and the dispatch of messages to a window's procedure.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win32/user_objects.h"

namespace win32layer {

enum class WindowKind { Plain, Dialog, ComboBox };

struct Window {
    WindowKind kind = WindowKind::Plain;
    HWND handle = nullptr;
    HWND parent = nullptr;
    std::vector<HWND> children;  // in creation order
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};  // in the parent's client coordinates; the client area is all of it
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    HFONT font = nullptr;
    DLGPROC dialogProc = nullptr;
    HFONT templateFont = nullptr;  // made by the dialog manager; deleted with the dialog
    INT_PTR dialogResult = 0;
    bool invalid = true;
    bool erase = true;
    bool destroying = false;
    // Combo box
    std::vector<std::wstring> entries;
    int selection = -1;
    // Drawing
    bool surfaceReady = false;
    Surface surface;
};

// The window of a handle, or null. The Locked forms expect UserLock() held; the OrFail
// forms set ERROR_INVALID_WINDOW_HANDLE when there is none.
std::shared_ptr<Window> FindLocked(HWND handle);
std::shared_ptr<Window> Find(HWND handle);
std::shared_ptr<Window> FindLockedOrFail(HWND handle);
std::shared_ptr<Window> FindOrFail(HWND handle);
// A new window in the table, the last child of its parent. Caller holds UserLock().
std::shared_ptr<Window> NewWindowLocked(WindowKind kind, HWND parent, DWORD style, DWORD exStyle,
                                        const RECT& rect, int id);
// The parent given to a creation: none, or a live window. Caller holds UserLock().
bool ParentAcceptable(HWND parent, DWORD style);
// The predefined classes by name, whatever the case of its letters.
bool KindOfClassName(const std::u16string& name, WindowKind& kind);
RECT RectOf(int x, int y, int width, int height);
// The window and every ancestor visible. Caller holds UserLock().
bool VisibleLocked(const std::shared_ptr<Window>& window);

// A message to the window: its dialog procedure, the combo box or the default handling.
// Called without UserLock(), so that procedures may call back into the layer.
LRESULT Dispatch(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
// What every window does with the messages its own procedure leaves alone.
LRESULT DefaultMessage(Window& window, UINT message, WPARAM wParam, LPARAM lParam);

// The predefined combo box (combo_box.cpp).
LRESULT ComboBoxMessage(Window& box, UINT message, WPARAM wParam, LPARAM lParam);
// A dialog's procedure, then the dialog manager's own handling (dialog_manager.cpp).
LRESULT DialogMessage(Window& dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The default handling of WM_PAINT and WM_ERASEBKGND (painting.cpp).
LRESULT PaintByDefault(Window& window);
LRESULT EraseBackgroundByDefault(Window& window);

}  // namespace win32layer
