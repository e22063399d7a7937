// Drawing: a bitmap resource loaded as a section, pixel transfer in both row orders,
// alpha blending of a premultiplied source onto a window's surface, and the test switches.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test_pattern.h"
#include "win32/win32.h"

using namespace test_pattern;

namespace {

// The address of a static local of this program is passed in, so the module looked up is the one
// holding this code and the bitmap resources that LoadPattern and the LoadImageA cases read from
// it.
HMODULE ProgramModule()
{
    static int marker;
    return PlatformModuleOf(&marker);
}

// Grey of an undrawn window surface. Every blend expectation builds on it: a destination weight of
// 127 gives 240 * 127 / 255 = 119 after truncation, the 119 used throughout.
constexpr COLORREF Face = RGB(240, 240, 240);

// Only the header is filled, because 32-bit uncompressed pixels need no colour table. The sign of
// height picks the row order: positive means bottom-up and negative means top-down.
BITMAPINFO Format32(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Flattens the Pixels table into the blue, green, red, alpha byte order of a 32-bit DIB. With
// bottomUp, output row i is pattern row PatternHeight - 1 - i, so a three-row pattern comes out as
// rows 2, 1, 0.
std::vector<uint8_t> PatternRows(bool bottomUp)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < PatternHeight; ++i)
        for (const Pixel& p : Pixels[bottomUp ? PatternHeight - 1 - i : i])
            bytes.insert(bytes.end(), {p.blue, p.green, p.red, p.alpha});
    return bytes;
}

// Each test gets a visible 40x20 popup window and its context. TearDown releases both, disarms any
// fail switch and requires the live GDI object count to match the one taken in SetUp. Every bitmap
// and memory context a test makes must therefore be deleted by the end of that test.
class Drawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The count is taken before the window exists, so its context must also be gone by
        // TearDown for the counts to match.
        gdiBefore_ = PlatformLiveGdiObjectCount();
        window_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 20, nullptr,
                                  nullptr, nullptr, nullptr);
        // A fatal failure here stops the test body from running, so no test uses a null window or
        // context.
        ASSERT_NE(window_, nullptr);
        screen_ = GetDC(window_);
        ASSERT_NE(screen_, nullptr);
    }
    void TearDown() override
    {
        ReleaseDC(window_, screen_);
        DestroyWindow(window_);
        // Disarms any switch a test left set, whether or not that test reached its own reset, so
        // later tests load and transfer normally.
        PlatformFailFunction(nullptr, 0);
        EXPECT_EQ(PlatformLiveGdiObjectCount(), gdiBefore_);
    }
    HBITMAP LoadPattern()
    {
        // Width and height of 0 ask for the resource's own size. LR_CREATEDIBSECTION yields a
        // section whose pixel pointer bmBits the first test expects to be set.
        return static_cast<HBITMAP>(LoadImageA(ProgramModule(), MAKEINTRESOURCEA(108), IMAGE_BITMAP,
                                               0, 0, LR_CREATEDIBSECTION));
    }
    HWND window_ = nullptr;
    HDC screen_ = nullptr;
    DWORD gdiBefore_ = 0;
};

}  // namespace

TEST_F(Drawing, BitmapResourceLoadsWithItsOwnSizeAndPixels)
{
    HBITMAP bitmap = LoadPattern();
    ASSERT_NE(bitmap, nullptr) << GetLastError();
    BITMAP description{};
    // Asked with a null buffer, GetObjectW returns the size the description needs, not zero.
    EXPECT_EQ(GetObjectW(bitmap, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
    ASSERT_EQ(GetObjectW(bitmap, sizeof description, &description),
              static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(description.bmWidth, PatternWidth);
    EXPECT_EQ(description.bmHeight, PatternHeight);
    EXPECT_EQ(description.bmBitsPixel, 32);
    EXPECT_EQ(description.bmWidthBytes, PatternWidth * 4);
    EXPECT_NE(description.bmBits, nullptr);

    // Without a buffer, a zeroed header is filled in.
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // Zero lines and a null buffer make GetDIBits only fill the header, which must start with
    // biSize set and the rest zero.
    EXPECT_NE(GetDIBits(screen_, bitmap, 0, 0, nullptr, &header, DIB_RGB_COLORS), 0);
    EXPECT_EQ(header.bmiHeader.biWidth, PatternWidth);
    EXPECT_EQ(header.bmiHeader.biHeight, PatternHeight);
    EXPECT_EQ(header.bmiHeader.biBitCount, 32);
    EXPECT_EQ(header.bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
    // 32-bit rows never need padding, because width * 4 is always a multiple of 4, so the image
    // size is exactly width * height * 4.
    EXPECT_EQ(header.bmiHeader.biSizeImage, static_cast<DWORD>(PatternWidth * PatternHeight * 4));

    // Rows come bottom-up for a positive height and top-down for a negative one.
    for (bool bottomUp : {true, false}) {
        BITMAPINFO format = Format32(PatternWidth, bottomUp ? PatternHeight : -PatternHeight);
        // The 0xEE fill makes any byte GetDIBits failed to write show up as a mismatch.
        std::vector<uint8_t> pixels(PatternWidth * PatternHeight * 4, 0xEE);
        EXPECT_EQ(
            GetDIBits(screen_, bitmap, 0, PatternHeight, pixels.data(), &format, DIB_RGB_COLORS),
            PatternHeight);
        EXPECT_EQ(pixels, PatternRows(bottomUp)) << bottomUp;
    }
    // Asked for more lines than there are, it gives those that exist.
    BITMAPINFO format = Format32(PatternWidth, PatternHeight);
    std::vector<uint8_t> lastTwo(PatternWidth * 4 * 2);
    EXPECT_EQ(GetDIBits(screen_, bitmap, 1, 10, lastTwo.data(), &format, DIB_RGB_COLORS), 2);
    std::vector<uint8_t> bottomUp = PatternRows(true);
    EXPECT_EQ(lastTwo, std::vector<uint8_t>(bottomUp.begin() + PatternWidth * 4, bottomUp.end()));
    // Must succeed and come before TearDown, or the GDI count check fails.
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST_F(Drawing, LoadImageRefusesWhatItCannotLoad)
{
    // One LoadImageA call per case, each expected to return null with the given last error. The
    // label names the case in failure messages.
    struct Case {
        const char* what;
        LPCSTR name;
        UINT type;
        int cx, cy;
        UINT load;
        DWORD error;
    };
    const Case cases[] = {
        {"no such bitmap", MAKEINTRESOURCEA(109), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION,
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"an icon", MAKEINTRESOURCEA(108), 1, 0, 0, 0, ERROR_INVALID_PARAMETER},
        {"stretched", MAKEINTRESOURCEA(108), IMAGE_BITMAP, 8, 6, LR_CREATEDIBSECTION,
         ERROR_INVALID_PARAMETER},
        {"from a file", MAKEINTRESOURCEA(108), IMAGE_BITMAP, 0, 0, 0x10, ERROR_INVALID_PARAMETER},
        {"a dialog", MAKEINTRESOURCEA(104), IMAGE_BITMAP, 0, 0, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Cleared first, so an error code left by an earlier case cannot satisfy this case's
        // expectation.
        SetLastError(0);
        EXPECT_EQ(LoadImageA(ProgramModule(), c.name, c.type, c.cx, c.cy, c.load), nullptr)
            << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // Its own size asked for explicitly, and by name.
    HANDLE sized =
        LoadImageA(ProgramModule(), "Pattern", IMAGE_BITMAP, PatternWidth, PatternHeight, 0);
    // An explicit size equal to the bitmap's own is accepted, unlike the stretched case. A string
    // name also works in place of the numeric identifier.
    EXPECT_NE(sized, nullptr);
    DeleteObject(sized);
}

TEST_F(Drawing, PremultipliedSourceBlendsOntoTheWindowSurface)
{
    HBITMAP bitmap = LoadPattern();
    ASSERT_NE(bitmap, nullptr);
    // Premultiply as a caller does, through the pixel transfer functions.
    BITMAPINFO format = Format32(PatternWidth, PatternHeight);
    std::vector<uint8_t> pixels(PatternWidth * PatternHeight * 4);
    ASSERT_EQ(GetDIBits(screen_, bitmap, 0, PatternHeight, pixels.data(), &format, DIB_RGB_COLORS),
              PatternHeight);
    // Premultiplies in place: for each 4-byte pixel, bytes 0 to 2 (blue, green, red) are scaled by
    // byte 3 (alpha) over 255 with truncation. For example, red 30 at alpha 64 gives 1920 / 255 =
    // 7, and 20 and 10 give 5 and 2.
    for (size_t i = 0; i < pixels.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            pixels[i + c] = static_cast<uint8_t>(pixels[i + c] * pixels[i + 3] / 255);
    // The premultiplied bytes are written back into the bitmap itself, because AlphaBlend with
    // AC_SRC_ALPHA reads its source as already premultiplied.
    ASSERT_EQ(SetDIBits(screen_, bitmap, 0, PatternHeight, pixels.data(), &format, DIB_RGB_COLORS),
              PatternHeight);

    HDC memory = CreateCompatibleDC(screen_);
    // previous is the memory context's original bitmap. A non-null return is what shows the
    // selection took place.
    HGDIOBJ previous = SelectObject(memory, bitmap);
    ASSERT_NE(previous, nullptr);
    // The target spot must still show the face grey before blending, or the expectations below
    // would test nothing.
    EXPECT_EQ(GetPixel(screen_, 8, 5), Face);
    // Source-over with constant alpha 255, so only the per-pixel alpha scales the destination.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(AlphaBlend(screen_, 8, 5, PatternWidth, PatternHeight, memory, 0, 0, PatternWidth,
                           PatternHeight, blend));

    // dst = src + dst * (255 - alpha) / 255 over the face grey 240, quotients truncated.
    struct Expected {
        int x, y;
        COLORREF colour;
    };
    // Positions are relative to the blend origin (8, 5). For (1, 0), premultiplied white at 128 is
    // 255 * 128 / 255 = 128 in each channel.
    const Expected expected[] = {
        {0, 0, RGB(0, 0, 0)},                     // opaque black
        {1, 0, RGB(247, 247, 247)},               // white at 128: 128 + 119
        {2, 0, RGB(186, 184, 181)},               // (30, 20, 10) at 64: (7, 5, 2) + 179
        {3, 0, RGB(255, 0, 0)},                   // opaque red
        {0, 1, RGB(0, 0, 255)},                   // opaque blue
        {1, 1, Face},                             // transparent green leaves nothing
        {2, 1, RGB(39 + 51, 78 + 51, 156 + 51)},  // (50, 100, 200) at 200, + 240 * 55 / 255
        {0, 2, Face},
        {1, 2, RGB(70, 80, 90)},
        {2, 2, RGB(255, 255, 255)},
        {3, 2, RGB(239, 239, 239)},  // nearly transparent: 0 + 239
    };
    for (const Expected& e : expected)
        EXPECT_EQ(GetPixel(screen_, 8 + e.x, 5 + e.y), e.colour) << e.x << "," << e.y;
    // Outside the drawn rectangle the surface is untouched.
    EXPECT_EQ(GetPixel(screen_, 7, 5), Face);
    // One pixel past the bottom-right corner of the drawn rectangle.
    EXPECT_EQ(GetPixel(screen_, 8 + PatternWidth, 5 + PatternHeight), Face);
    // x = 40 is just past the 40-pixel-wide window, and y = -1 is above it. Both lie off the
    // surface, so GetPixel reports CLR_INVALID rather than a colour.
    EXPECT_EQ(GetPixel(screen_, 40, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(screen_, 0, -1), CLR_INVALID);

    // The window's surface is what any of its contexts sees; erasing brings the face back.
    HDC another = GetDC(window_);
    // A second context of the same window sees the black that was drawn through screen_. The
    // pixels belong to the window, not to either context.
    EXPECT_EQ(GetPixel(another, 8, 5), RGB(0, 0, 0));
    // Invalidating with erase, then UpdateWindow, repaints at once, so the next read sees the face
    // grey again.
    InvalidateRect(window_, nullptr, TRUE);
    UpdateWindow(window_);
    EXPECT_EQ(GetPixel(another, 8, 5), Face);
    // Releasing a window context returns 1.
    EXPECT_EQ(ReleaseDC(window_, another), 1);

    // A selected bitmap is not deleted; deleting its context releases it.
    EXPECT_FALSE(DeleteObject(bitmap));
    // The DeleteObject just before fails while the bitmap is still selected. Deleting the memory
    // context releases the selection, so the next DeleteObject succeeds and a third fails on the
    // dead handle.
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap));
}

TEST_F(Drawing, BlendingClipsToTheTargetAndRefusesWhatItCannotDo)
{
    HBITMAP bitmap = LoadPattern();
    // A memory context made without a reference context, unlike the one made from screen_ in the
    // previous test.
    HDC memory = CreateCompatibleDC(nullptr);
    ASSERT_NE(SelectObject(memory, bitmap), nullptr);
    const BLENDFUNCTION perPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    struct Case {
        const char* what;
        int xDest, yDest, wDest, hDest, xSrc, ySrc, wSrc, hSrc;
        BLENDFUNCTION blend;
        BOOL drawn;
    };
    // Every refusal returns FALSE: destination and source sizes differ, the source rectangle runs
    // past the bitmap, sizes are negative, the operation is not AC_SRC_OVER, or flags are nonzero.
    // A destination partly or wholly outside the window is clipped and still counts as drawn.
    const Case cases[] = {
        {"stretched", 0, 0, 8, 6, 0, 0, 4, 3, perPixel, FALSE},
        {"source past its right edge", 0, 0, 4, 3, 1, 0, 4, 3, perPixel, FALSE},
        {"source above its top", 0, 0, 4, 3, 0, -1, 4, 3, perPixel, FALSE},
        {"negative size", 0, 0, -4, 3, 0, 0, -4, 3, perPixel, FALSE},
        {"another operation", 0, 0, 4, 3, 0, 0, 4, 3, {1, 0, 255, AC_SRC_ALPHA}, FALSE},
        {"flags", 0, 0, 4, 3, 0, 0, 4, 3, {AC_SRC_OVER, 1, 255, AC_SRC_ALPHA}, FALSE},
        {"partly outside the window", 38, 18, 4, 3, 0, 0, 4, 3, perPixel, TRUE},
        {"wholly outside the window", -10, -10, 4, 3, 0, 0, 4, 3, perPixel, TRUE},
        {"part of the source", 20, 10, 2, 2, 2, 1, 2, 2, perPixel, TRUE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlphaBlend(screen_, c.xDest, c.yDest, c.wDest, c.hDest, memory, c.xSrc, c.ySrc,
                             c.wSrc, c.hSrc, c.blend),
                  c.drawn)
            << c.what;
    // At (38, 18), only a 2x2 corner of the source fits inside the 40x20 window. Its top-left
    // pixel is opaque black.
    EXPECT_EQ(GetPixel(screen_, 38, 18), RGB(0, 0, 0));  // the source's top left, where it fits
    // This bitmap was never premultiplied in this test, so straight white adds to the destination
    // and the sum is clamped to 255.
    EXPECT_EQ(GetPixel(screen_, 39, 18),
              RGB(255, 255, 255));  // straight white at 128: 255 + 119, clamped
    // Source (2,1) as loaded (not premultiplied) at alpha 200: (50, 100, 200) + 51.
    EXPECT_EQ(GetPixel(screen_, 20, 10), RGB(101, 151, 251));
    EXPECT_EQ(GetPixel(screen_, 21, 11), RGB(255, 255, 255));  // (60, 50, 40) + 239, clamped

    // Constant alpha without per-pixel alpha: dst = src * 128 / 255 + dst * 127 / 255.
    HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 4, 3, nullptr,
                                 nullptr, nullptr, nullptr);
    HDC otherDc = GetDC(other);
    // The new 4x3 window starts as face grey. Without AC_SRC_ALPHA, the constant alpha weights
    // every pixel equally: black gives 0 + 240 * 127 / 255 = 119, and white gives 255 * 128 / 255
    // + 119 = 128 + 119 = 247.
    ASSERT_TRUE(AlphaBlend(otherDc, 0, 0, 4, 3, memory, 0, 0, 4, 3, {AC_SRC_OVER, 0, 128, 0}));
    EXPECT_EQ(GetPixel(otherDc, 0, 0), RGB(119, 119, 119));
    EXPECT_EQ(GetPixel(otherDc, 1, 0), RGB(247, 247, 247));
    // The second window, its context, the memory context and the bitmap are all freed, so
    // TearDown's GDI count matches.
    ReleaseDC(other, otherDc);
    DestroyWindow(other);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

TEST_F(Drawing, ContextsAndObjectsAreKeptApart)
{
    HBITMAP bitmap = LoadPattern();
    HDC first = CreateCompatibleDC(screen_);
    HDC second = CreateCompatibleDC(screen_);
    // A fresh memory context already holds a default bitmap. SelectObject returns it, and it is
    // kept to be selected back later.
    HGDIOBJ stockBitmap = SelectObject(first, bitmap);
    ASSERT_NE(stockBitmap, nullptr);
    // One context at a time; never a window's context.
    EXPECT_EQ(SelectObject(second, bitmap), nullptr);
    // A window's context refuses bitmaps entirely, whether or not the bitmap is free.
    EXPECT_EQ(SelectObject(screen_, bitmap), nullptr);
    // Selecting the old bitmap back frees this one for the other context.
    EXPECT_EQ(SelectObject(first, stockBitmap), bitmap);
    // This succeeds only because the bitmap was first deselected from the other context, whose
    // previous selection it was.
    EXPECT_NE(SelectObject(second, bitmap), nullptr);
    // Fonts go into any context.
    HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
    // Fonts, unlike bitmaps, can be selected into a window's context.
    EXPECT_NE(SelectObject(screen_, font), nullptr);
    // Deleting a stock object reports success, but the object survives: the same handle comes back
    // from GetStockObject.
    EXPECT_TRUE(DeleteObject(font));  // stock objects stay
    EXPECT_EQ(GetStockObject(DEFAULT_GUI_FONT), font);
    // Each kind of context goes back its own way.
    EXPECT_EQ(ReleaseDC(window_, first), 0);
    // A window context cannot be deleted with DeleteDC. Likewise, the ReleaseDC call just before
    // gives 0 for a memory context, and DeleteObject refuses a context handle.
    EXPECT_FALSE(DeleteDC(screen_));
    EXPECT_FALSE(DeleteObject(first));
    EXPECT_TRUE(DeleteDC(first));
    // second still holds the bitmap. Deleting it releases that selection, which lets the later
    // DeleteObject(bitmap) succeed.
    EXPECT_TRUE(DeleteDC(second));
    // A deleted context handle is dead, so a second DeleteDC fails.
    EXPECT_FALSE(DeleteDC(second));
    // A window's handle is no drawing object, nor the other way round.
    EXPECT_EQ(GetObjectW(window_, sizeof(BITMAP), nullptr), 0);
    // Window handles and drawing-object handles are separate kinds, so a bitmap handle is never
    // taken for a window.
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(bitmap)));
    EXPECT_TRUE(DeleteObject(bitmap));
    // A context of a window that is gone draws nothing.
    HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 4, 4, nullptr, nullptr, nullptr,
                                nullptr);
    // The context is taken while the window exists. Destroying the window leaves the handle but
    // takes away its surface.
    HDC goneDc = GetDC(gone);
    DestroyWindow(gone);
    EXPECT_EQ(GetPixel(goneDc, 0, 0), CLR_INVALID);
    // Even for a destroyed window, the context is still released and counted as 1, which keeps the
    // GDI count balanced.
    EXPECT_EQ(ReleaseDC(gone, goneDc), 1);
    // A destroyed window gives no new context.
    EXPECT_EQ(GetDC(gone), nullptr);
}

TEST_F(Drawing, ResizingAWindowGivesItAFreshSurface)
{
    HDC memory = CreateCompatibleDC(screen_);
    HBITMAP bitmap = LoadPattern();
    SelectObject(memory, bitmap);
    ASSERT_TRUE(
        AlphaBlend(screen_, 0, 0, 4, 3, memory, 0, 0, 4, 3, {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}));
    EXPECT_EQ(GetPixel(screen_, 0, 0), RGB(0, 0, 0));
    // The repaint flag is FALSE, yet the old pixels still vanish, because resizing replaces the
    // surface with a new one of face grey.
    MoveWindow(window_, 0, 0, 60, 30, FALSE);
    EXPECT_EQ(GetPixel(screen_, 0, 0), Face);
    EXPECT_EQ(GetPixel(screen_, 59, 29), Face);
    // x = 60 is one past the new width, so it is off the surface.
    EXPECT_EQ(GetPixel(screen_, 60, 0), CLR_INVALID);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

TEST_F(Drawing, PixelTransfersCheckTheirFormat)
{
    HBITMAP bitmap = LoadPattern();
    std::vector<uint8_t> pixels(PatternWidth * PatternHeight * 4);
    struct Case {
        const char* what;
        BITMAPINFO format;
    };
    // Each bad format starts from the valid Format32 header and changes exactly one field, so each
    // case tests one check.
    BITMAPINFO wrongDepth = Format32(PatternWidth, PatternHeight);
    wrongDepth.bmiHeader.biBitCount = 24;
    BITMAPINFO compressed = Format32(PatternWidth, PatternHeight);
    compressed.bmiHeader.biCompression = 3;
    BITMAPINFO shortHeader = Format32(PatternWidth, PatternHeight);
    shortHeader.bmiHeader.biSize = 12;
    const Case cases[] = {
        {"24 bits", wrongDepth},
        {"bit fields", compressed},
        {"another width", Format32(PatternWidth + 1, PatternHeight)},
        {"no height", Format32(PatternWidth, 0)},
        {"short header", shortHeader},
    };
    for (const Case& c : cases) {
        // Copied each time, because GetDIBits takes a writable header and could alter the case's
        // copy.
        BITMAPINFO format = c.format;
        // Every bad format must be refused by both directions of transfer, with 0 lines moved.
        EXPECT_EQ(
            GetDIBits(screen_, bitmap, 0, PatternHeight, pixels.data(), &format, DIB_RGB_COLORS), 0)
            << c.what;
        EXPECT_EQ(
            SetDIBits(screen_, bitmap, 0, PatternHeight, pixels.data(), &format, DIB_RGB_COLORS), 0)
            << c.what;
    }
    BITMAPINFO format = Format32(PatternWidth, PatternHeight);
    // A null context is refused even though the format is valid.
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, PatternHeight, pixels.data(), &format, DIB_RGB_COLORS),
              0);
    // Scan lines run from 0 to PatternHeight - 1, so a start at PatternHeight is past the end.
    EXPECT_EQ(GetDIBits(screen_, bitmap, PatternHeight, 1, pixels.data(), &format, DIB_RGB_COLORS),
              0);
    // One scan line written: the second from the bottom.
    std::vector<uint8_t> row(PatternWidth * 4, 0x33);
    EXPECT_EQ(SetDIBits(screen_, bitmap, 1, 1, row.data(), &format, DIB_RGB_COLORS), 1);
    ASSERT_EQ(GetDIBits(screen_, bitmap, 0, PatternHeight, pixels.data(), &format, DIB_RGB_COLORS),
              PatternHeight);
    std::vector<uint8_t> expected = PatternRows(true);
    std::fill(expected.begin() + PatternWidth * 4, expected.begin() + PatternWidth * 8, 0x33);
    EXPECT_EQ(pixels, expected);
    DeleteObject(bitmap);
}

TEST_F(Drawing, TestSwitchesMakeLoadingAndTransfersFail)
{
    // The bitmap load.
    ASSERT_TRUE(PlatformFailFunction("LoadImageA", 0));
    // With the LoadImageA switch armed at 0, this load fails.
    EXPECT_EQ(LoadPattern(), nullptr);
    // Disarmed again, so the real load below goes through.
    PlatformFailFunction(nullptr, 0);
    HBITMAP bitmap = LoadPattern();
    ASSERT_NE(bitmap, nullptr);

    // GetDIBits: the header query succeeds, the pixel read after it fails, and so on.
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    BITMAPINFO format = Format32(PatternWidth, PatternHeight);
    std::vector<uint8_t> pixels(PatternWidth * PatternHeight * 4);
    // With count 1, one GetDIBits call goes through and each call after it fails until the switch
    // is cleared. That is why the repeat of the header-only query below also returns 0.
    ASSERT_TRUE(PlatformFailFunction("GetDIBits", 1));
    EXPECT_NE(GetDIBits(screen_, bitmap, 0, 0, nullptr, &header, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(screen_, bitmap, 0, PatternHeight, pixels.data(), &format, DIB_RGB_COLORS),
              0);
    EXPECT_EQ(GetDIBits(screen_, bitmap, 0, 0, nullptr, &header, DIB_RGB_COLORS), 0);

    // SetDIBits fails and leaves the pixels as they were.
    PlatformFailFunction(nullptr, 0);
    // The GetDIBits switch was cleared just before, so SetDIBits is the only function made to
    // fail.
    ASSERT_TRUE(PlatformFailFunction("SetDIBits", 0));
    // Zeros would overwrite every pixel if the write went through. The read-back matching the
    // untouched pattern proves the failed call changed nothing.
    std::vector<uint8_t> zeros(pixels.size(), 0);
    EXPECT_EQ(SetDIBits(screen_, bitmap, 0, PatternHeight, zeros.data(), &format, DIB_RGB_COLORS),
              0);
    PlatformFailFunction(nullptr, 0);
    ASSERT_EQ(GetDIBits(screen_, bitmap, 0, PatternHeight, pixels.data(), &format, DIB_RGB_COLORS),
              PatternHeight);
    EXPECT_EQ(pixels, PatternRows(true));
    DeleteObject(bitmap);
}
