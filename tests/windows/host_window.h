// A top-level window of a Windows host's own, on the dialog face colour, for a settings
// panel to fill.
#pragma once

#include <windows.h>

namespace windows_host {

// A visible popup window at the screen's top left; className names its window class,
// registered here on first use.
inline HWND CreateHostWindow(const wchar_t* className, int width, int height)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, className, L"host", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                           nullptr, nullptr, windowClass.hInstance, nullptr);
}

}  // namespace windows_host
