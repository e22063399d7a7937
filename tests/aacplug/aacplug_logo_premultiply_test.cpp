// The logo's preparation on a bitmap of chosen colours: this program holds the logo code
// and its own bitmap 108 in place of the plug-in's.
#include <gtest/gtest.h>

#include <cstring>

#include "panel_probe.h"
#include "pulse_logo.h"

HMODULE PluginModuleHandle = nullptr;

namespace {

using namespace paneltest;

struct Pixel {
    int blue, green, red, alpha;
    bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& p)
{
    return out << "(" << p.blue << "," << p.green << "," << p.red << "," << p.alpha << ")";
}

// The bitmap's pixels as the system hands them out, top row first.
std::vector<Pixel> PixelsOf(HBITMAP bitmap, HWND window)
{
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = -2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    uint8_t bytes[32] = {};
    EXPECT_EQ(GetDIBits(memory, bitmap, 0, 2, bytes, &info, DIB_RGB_COLORS), 2);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    std::vector<Pixel> pixels;
    for (int i = 0; i < 8; ++i)
        pixels.push_back({bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]});
    return pixels;
}

TEST(PulseLogoPreparation, ColoursAreMultipliedByTheirAlphaAndTruncated)
{
    PluginModuleHandle = PlatformModuleOf(reinterpret_cast<const void*>(&PixelsOf));
    const HWND window = CreateHostWindow();
    LoadPulseLogo(window);
    ASSERT_NE(PulseLogo.bitmap, nullptr);
    EXPECT_EQ(PulseLogo.width, 4);
    EXPECT_EQ(PulseLogo.height, 2);
    const std::vector<Pixel> expected = {
        {10, 20, 30, 255},     // opaque: kept
        {0, 0, 0, 0},          // transparent: all zero
        {128, 128, 128, 128},  // half-transparent white
        {30, 60, 15, 77},      // 100*77/255 = 30.2, 200*77/255 = 60.4, 50*77/255 = 15.1
        {1, 1, 1, 1},
        {253, 0, 0, 254},  // 254*254/255 = 253.004; 1*254/255 = 0.996 truncates to 0
        {255, 0, 128, 255},
        {0, 0, 0, 128},
    };
    EXPECT_EQ(PixelsOf(PulseLogo.bitmap, window), expected);

    // Painted over the face grey: colour + grey * (255 - alpha) / 255.
    PaintPulseLogo(window);
    RECT client{};
    GetClientRect(window, &client);
    const int top = client.bottom - 2 - 8;
    EXPECT_EQ(PixelAt(window, 8, top), (Rgb{30, 20, 10}));
    EXPECT_EQ(PixelAt(window, 9, top), (Rgb{240, 240, 240}));
    EXPECT_EQ(PixelAt(window, 10, top), (Rgb{128 + 119, 128 + 119, 128 + 119}));
    EXPECT_EQ(PixelAt(window, 10, top + 1), (Rgb{128, 0, 255}));
    EXPECT_EQ(PixelAt(window, 11, top + 1), (Rgb{119, 119, 119}));

    // A second load keeps the prepared bitmap: it is not multiplied twice.
    LoadPulseLogo(window);
    EXPECT_EQ(PixelsOf(PulseLogo.bitmap, window), expected);
    DestroyWindow(window);
}

}  // namespace
