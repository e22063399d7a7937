#include "pulse_logo.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "plugin_module.h"

PulseLogoBitmap PulseLogo = {nullptr, 0, 0};

namespace {

// The bitmap keeps a straight alpha; AlphaBlend wants colours already multiplied by it.
// Each quotient is truncated.
void Premultiply(uint8_t* pixels, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t* pixel = pixels + 4 * i;  // blue, green, red, alpha
        const unsigned alpha = pixel[3];
        for (int channel = 0; channel < 3; ++channel)
            pixel[channel] = static_cast<uint8_t>(pixel[channel] * alpha / 255);
    }
}

// Reads the bitmap's pixels as 32-bit rows, premultiplies them and writes them back.
// True when the bitmap now holds the premultiplied pixels; header tells their size.
bool PrepareBitmap(HDC memory, HBITMAP bitmap, BITMAPINFOHEADER& header)
{
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // Without a pixel buffer the call reports the bitmap's header alone.
    if (GetDIBits(memory, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS) == 0)
        return false;
    if (info.bmiHeader.biBitCount != 32)
        return false;
    header = info.bmiHeader;
    const std::size_t width = static_cast<std::size_t>(std::labs(header.biWidth));
    const std::size_t rows = static_cast<std::size_t>(std::labs(header.biHeight));
    const std::size_t pixelCount = width * rows;
    const std::size_t bytes =
        pixelCount * 4 > header.biSizeImage ? pixelCount * 4 : header.biSizeImage;
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[bytes]);
    if (!pixels)
        return false;
    std::memset(pixels.get(), 0, bytes);

    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    if (GetDIBits(memory, bitmap, 0, static_cast<UINT>(rows), pixels.get(), &info,
                  DIB_RGB_COLORS) != static_cast<int>(rows))
        return false;
    Premultiply(pixels.get(), pixelCount);
    return SetDIBits(memory, bitmap, 0, static_cast<UINT>(rows), pixels.get(), &info,
                     DIB_RGB_COLORS) != 0;
}

}  // namespace

void LoadPulseLogo(HWND window)
{
    if (PulseLogo.bitmap != nullptr)
        return;
    auto* bitmap =
        static_cast<HBITMAP>(LoadImageA(PluginModuleHandle, MAKEINTRESOURCEA(PulseLogoBitmapId),
                                        IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (bitmap == nullptr)
        return;
    BITMAP description;
    bool prepared = false;
    BITMAPINFOHEADER header{};
    if (GetObjectW(bitmap, sizeof description, &description) != 0) {
        HDC screen = GetDC(window);
        HDC memory = CreateCompatibleDC(screen);
        if (memory != nullptr) {
            prepared = PrepareBitmap(memory, bitmap, header);
            DeleteDC(memory);
        }
        if (screen != nullptr)
            ReleaseDC(window, screen);
    }
    if (prepared) {
        PulseLogo = {bitmap, header.biWidth, header.biHeight};
    } else {
        // The next panel loads a fresh copy; this one would otherwise be lost.
        DeleteObject(bitmap);
    }
}

void PaintPulseLogo(HWND window)
{
    if (PulseLogo.bitmap == nullptr)
        return;
    // Painting between BeginPaint and EndPaint: the background is erased first and the
    // window validated, so the dialog manager's painting that follows leaves the logo be.
    PAINTSTRUCT paint;
    HDC screen = BeginPaint(window, &paint);
    if (screen == nullptr)
        return;
    HDC memory = CreateCompatibleDC(screen);
    if (memory != nullptr) {
        HGDIOBJ previous = SelectObject(memory, PulseLogo.bitmap);
        RECT client;
        if (previous != nullptr && GetClientRect(window, &client)) {
            BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            // Margins and size are pixels, not scaled with the dots per inch.
            AlphaBlend(screen, client.left + 8, client.bottom - PulseLogo.height - 8,
                       PulseLogo.width, PulseLogo.height, memory, 0, 0, PulseLogo.width,
                       PulseLogo.height, blend);
        }
        if (previous != nullptr)
            SelectObject(memory, previous);
        DeleteDC(memory);
    }
    EndPaint(window, &paint);
}
