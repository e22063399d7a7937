// aacplug's settings panel on the system's dialog manager: the Dolby Pulse logo shows at the
// first paint the system delivers to a new panel, and again after an erasing repaint.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "aacplug_windows_entry.h"
#include "host_window.h"

namespace {

enum EncoderMode : int {};
using OpenConfig = void (*)(EncoderMode, HWND, void**, void*, HFONT, int);
using CloseConfig = void (*)(EncoderMode, void*);

constexpr int LogoWidth = 80;
constexpr int LogoHeight = 28;

// The logo's straight alpha as the DLL holds it in bitmap 108 (rows bottom-up), row 0 at the top.
std::vector<std::vector<int>> LogoAlpha(HMODULE library)
{
    HRSRC resource = FindResourceW(library, MAKEINTRESOURCEW(108), MAKEINTRESOURCEW(2));
    const auto* bytes =
        resource ? static_cast<const unsigned char*>(LockResource(LoadResource(library, resource)))
                 : nullptr;
    if (!bytes ||
        SizeofResource(library, resource) < sizeof(BITMAPINFOHEADER) + LogoWidth * LogoHeight * 4)
        return {};
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(bytes);
    if (header->biWidth != LogoWidth || header->biHeight != LogoHeight || header->biBitCount != 32)
        return {};
    const unsigned char* pixels = bytes + header->biSize;
    std::vector<std::vector<int>> alpha(LogoHeight, std::vector<int>(LogoWidth));
    for (int y = 0; y < LogoHeight; ++y)
        for (int x = 0; x < LogoWidth; ++x)
            alpha[y][x] = pixels[((LogoHeight - 1 - y) * LogoWidth + x) * 4 + 3];
    return alpha;
}

// Pixels of the logo's rectangle, 8 pixels in from the client area's left and bottom edges,
// that differ from the black logo blended over the face colour found beside it (one step
// of rounding allowed).
int LogoMismatches(HWND dialog, const std::vector<std::vector<int>>& alpha)
{
    RECT client;
    GetClientRect(dialog, &client);
    const int top = client.bottom - LogoHeight - 8;
    HDC dc = GetDC(dialog);
    const COLORREF face = GetPixel(dc, 4, client.bottom - 4);
    int mismatches = 0;
    for (int y = 0; y < LogoHeight; ++y) {
        for (int x = 0; x < LogoWidth; ++x) {
            const COLORREF pixel = GetPixel(dc, 8 + x, top + y);
            const int keep = 255 - alpha[y][x];
            const int channels[][2] = {{GetRValue(pixel), GetRValue(face)},
                                       {GetGValue(pixel), GetGValue(face)},
                                       {GetBValue(pixel), GetBValue(face)}};
            bool same = true;
            for (const auto& channel : channels)
                same = same && std::abs(channel[0] - channel[1] * keep / 255) <= 1;
            mismatches += same ? 0 : 1;
        }
    }
    ReleaseDC(dialog, dc);
    return mismatches;
}

TEST(AacPanelOnWindows, TheLogoShowsAtTheFirstPaintAndAfterAnErasingRepaint)
{
    HMODULE library = LoadLibraryA(AACPLUG_DLL);
    ASSERT_NE(library, nullptr) << GetLastError();
    const auto alpha = LogoAlpha(library);
    ASSERT_EQ(alpha.size(), size_t(LogoHeight));
    auto open = aacplug_windows::EntryAs<OpenConfig>(library, "AACPLUG_OpenConfig");
    auto close = aacplug_windows::EntryAs<CloseConfig>(library, "AACPLUG_CloseConfig");
    ASSERT_TRUE(open && close);

    for (int mode : {4, 5}) {
        SCOPED_TRACE(mode);
        HWND host = windows_host::CreateHostWindow(L"AacLogoTestHost", 300, 120);
        ASSERT_NE(host, nullptr);
        void* panel = nullptr;
        open(EncoderMode(mode), host, &panel, nullptr, nullptr, 96);
        HWND dialog = GetWindow(host, GW_CHILD);
        ASSERT_NE(dialog, nullptr);
        // The first paint, as the system delivers it to a new window.
        UpdateWindow(host);
        UpdateWindow(dialog);
        EXPECT_EQ(LogoMismatches(dialog, alpha), 0) << "first paint";
        InvalidateRect(dialog, nullptr, TRUE);
        UpdateWindow(dialog);
        EXPECT_EQ(LogoMismatches(dialog, alpha), 0) << "erasing repaint";
        close(EncoderMode(mode), panel);
        DestroyWindow(host);
    }
    FreeLibrary(library);
}

}  // namespace
