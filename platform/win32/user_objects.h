// What the window, drawing and resource parts of this layer share: one lock over
// their tables, handle numbers, pixel surfaces and the test switches.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "win32/win32.h"

namespace win32layer {

// Guards the window and drawing tables. Never held while a window or dialog
// procedure runs, so procedures may call back into the layer.
std::mutex& UserLock();

// Window, device-context, bitmap and font handles come from one counter and are never
// handed out twice, so a stale handle or one of another kind finds nothing.
uintptr_t NextUserHandle();

// 32-bit pixels, bytes blue, green, red, alpha, rows of width * 4 bytes, in the order a
// device-independent bitmap keeps them (bottom-up unless topDown).
struct Surface {
    int width = 0;
    int height = 0;
    bool topDown = true;
    std::vector<uint8_t> pixels;

    // Row y counted from the top, as drawing coordinates count it.
    uint8_t* Row(int y)
    {
        int memoryRow = topDown ? y : height - 1 - y;
        return pixels.data() + static_cast<size_t>(memoryRow) * static_cast<size_t>(width) * 4;
    }
    // False when the size is out of reach (memory); the surface is then empty.
    bool Reset(int newWidth, int newHeight, bool newTopDown);
    void Fill(uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha);
};

// The dialog face colour new and erased window surfaces are filled with.
constexpr uint8_t FaceGrey = 240;

// The drawing surface of a window, sized to its client area; null when the window is
// unknown or its surface cannot be had. Caller holds UserLock().
Surface* WindowSurfaceLocked(HWND window);
// Caller holds UserLock(). False when the handle is no window.
bool IsWindowLocked(HWND window);

// A font the dialog manager makes from a template, deleted with DeleteObject.
HFONT CreateTemplateFont(const std::u16string& face, int pointSize, int weight, bool italic,
                         int charset);

// True when the test switch for this function says this call fails.
bool ShouldFail(const char* functionName);

// Case-blind comparison of class and resource names (ASCII letters only, as names are).
bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b);

}  // namespace win32layer
