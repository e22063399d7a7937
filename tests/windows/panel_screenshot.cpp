// Opens a plug-in's settings panel in a window of its own, as a Windows host does, and saves
// what the screen shows of it as a 24-bit BMP (scripts turn it into PNG).
// usage: panel_screenshot.exe aacplug.dll|lossplug.dll MODE OUTPUT.bmp
// The picture is the panel as the system first paints it: no paint is sent by hand.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "aacplug_windows_entry.h"
#include "host_window.h"

namespace {

// An enum with an int base and no named values, so any number, such as the one parsed from the
// command line, converts to it by a cast and is passed where the panel's entry points take their
// mode.
enum EncoderMode : int {};
using AacOpenConfig = void (*)(EncoderMode, HWND, void**, void*, HFONT, int);
using AacCloseConfig = void (*)(EncoderMode, void*);
using LossOpenConfig = void (*)(HWND, void**, void*, HFONT, int);
using LossCloseConfig = void (*)(void*);

// Dispatches every message queued for this thread, sleeping 10 ms between rounds, until the given
// number of milliseconds has passed, so the panel's pending paints and posted messages run before
// the screen is read.
void Pump(int milliseconds)
{
    const DWORD end = GetTickCount() + DWORD(milliseconds);
    while (GetTickCount() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

// Copies the window's client area from its device context into a memory bitmap, reads that back as
// 24-bit rows and writes a file header, the info header and the pixels; false when the read, the
// open or any write fails.
bool SaveBmp(HWND window, const char* path)
{
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    // The bitmap is taken out of the memory DC before GetDIBits reads it, since GetDIBits must not
    // be handed a bitmap that is selected into a DC.
    SelectObject(memory, old);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Each row is padded to a multiple of four bytes: a width of 301 gives 903 bytes, and (903 +
    // 3) & ~3 makes 904.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> pixels(size_t(stride) * size_t(height));
    const bool read =
        GetDIBits(memory, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS) == height;
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    if (!read)
        return false;
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    // The whole file's size: both headers plus the padded rows.
    header.bfSize = DWORD(header.bfOffBits + pixels.size());
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(&header, sizeof header, 1, file) == 1 &&
              std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, file) == 1 &&
              std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
    // The close result counts as well, because buffered bytes may still fail to reach the file
    // when it is closed.
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: panel_screenshot PLUGIN.dll MODE OUTPUT.bmp\n");
        return 2;
    }
    const std::string dll = argv[1];
    const EncoderMode mode = EncoderMode(std::atoi(argv[2]));
    HMODULE library = LoadLibraryA(dll.c_str());
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %lu\n", dll.c_str(), GetLastError());
        return 1;
    }
    HWND host = windows_host::CreateHostWindow(L"PanelScreenshotHost", 460, 200);
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    void* panel = nullptr;
    // Which entry points to bind is chosen from the DLL's path alone: any path holding "aacplug"
    // takes the aacplug calls, every other path the RIPL ones.
    const bool aac = dll.find("aacplug") != std::string::npos;
    if (aac) {
        auto open = aacplug_windows::EntryAs<AacOpenConfig>(library, "AACPLUG_OpenConfig");
        if (!open)
            return 1;
        open(mode, host, &panel, nullptr, font, 96);
    } else {
        auto open = reinterpret_cast<LossOpenConfig>(
            reinterpret_cast<void (*)()>(GetProcAddress(library, "RIPL_OpenConfig")));
        if (!open)
            return 1;
        open(host, &panel, nullptr, font, 96);
    }
    // An entry point that returns without setting the panel handle counts as a failed open.
    if (!panel) {
        std::fprintf(stderr, "the panel did not open\n");
        return 1;
    }
    // The panel's own size decides the picture's.
    HWND dialog = GetWindow(host, GW_CHILD);
    RECT rect = {};
    if (dialog)
        GetWindowRect(dialog, &rect);
    // The host is resized only when a child dialog was found with a positive width; otherwise it
    // keeps its 460 by 200 size.
    if (rect.right > rect.left)
        SetWindowPos(host, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOZORDER | SWP_NOMOVE);
    SetForegroundWindow(host);
    // Invalidates and erases the host and all its children and paints them at once, then the pump
    // lets whatever the panel posts in turn be handled.
    RedrawWindow(host, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump(700);
    // The picture is taken while the panel is still open; it is closed only afterwards.
    const bool saved = SaveBmp(host, argv[3]);
    if (aac)
        aacplug_windows::EntryAs<AacCloseConfig>(library, "AACPLUG_CloseConfig")(mode, panel);
    else
        reinterpret_cast<LossCloseConfig>(
            reinterpret_cast<void (*)()>(GetProcAddress(library, "RIPL_CloseConfig")))(panel);
    DestroyWindow(host);
    return saved ? 0 : 1;
}
