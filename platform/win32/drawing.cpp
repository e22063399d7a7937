// Drawing in memory: bitmaps, fonts, device contexts on window surfaces and bitmaps,
// device-independent pixel transfer and alpha blending.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "win32/resource_image.h"
#include "win32/user_objects.h"

namespace win32layer {
namespace {

// Base of every entry in the object table; the concrete kind is recovered with
// dynamic_pointer_cast, so a handle of the wrong kind is simply not found. Stock objects survive
// DeleteObject, are left out of PlatformLiveGdiObjectCount, and a stock bitmap is refused by
// SetDIBits.
struct GdiObject {
    virtual ~GdiObject() = default;
    bool stock = false;  // never deleted, not counted
};

// A bitmap's pixels and the memory context it is selected into, or null.
struct BitmapObject : GdiObject {
    Surface surface;
    // Set by LoadImageA with LR_CREATEDIBSECTION; only then does GetObjectW hand out the pixel
    // pointer.
    bool dibSection = false;
    // Stock bitmaps never record a context here, so the shared 1×1 default can sit in any number
    // of memory contexts.
    HDC selectedInto = nullptr;
};

// The font's description as given; CreateTemplateFont fills it from a dialog template, the stock
// GUI font from fixed values.
struct FontObject : GdiObject {
    std::u16string face;
    int pointSize = 0;
    int weight = 0;
    bool italic = false;
    int charset = 0;
};

// Window contexts draw on the window's surface, Memory contexts on their selected bitmap, and
// Screen contexts have no pixels at all.
struct DcObject : GdiObject {
    enum class Kind { Window, Screen, Memory } kind = Kind::Memory;
    HWND window = nullptr;     // Kind::Window
    HGDIOBJ bitmap = nullptr;  // Kind::Memory: the selected bitmap
    HGDIOBJ font = nullptr;
};

using GdiTable = std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>>;

GdiTable& Objects()
{
    // Allocated once and never destroyed, so the table stays usable during static destruction.
    static GdiTable* objects = new GdiTable;
    return *objects;
}

HGDIOBJ AddLocked(std::shared_ptr<GdiObject> object)
{
    // Handles come from NextUserHandle; the caller must hold the user lock, as every caller here
    // does.
    HGDIOBJ handle = reinterpret_cast<HGDIOBJ>(NextUserHandle());
    Objects().emplace(reinterpret_cast<uintptr_t>(handle), std::move(object));
    return handle;
}

template <typename Kind>
std::shared_ptr<Kind> FindLocked(HGDIOBJ handle)
{
    // Null when the handle is unknown or names an object of another kind: FindLocked<FontObject>
    // on a bitmap handle yields null, which SelectObject uses to tell the two apart.
    GdiTable& objects = Objects();
    auto found = objects.find(reinterpret_cast<uintptr_t>(handle));
    return found == objects.end() ? nullptr : std::dynamic_pointer_cast<Kind>(found->second);
}

// The stock objects: the default GUI font and the 1×1 bitmap every memory context starts with.
HGDIOBJ StockLocked(int which)
{
    // Both stock objects are created on first request and kept for the life of the process; any
    // value other than DEFAULT_GUI_FONT yields the bitmap.
    static HGDIOBJ guiFont = nullptr;
    static HGDIOBJ defaultBitmap = nullptr;
    if (which == DEFAULT_GUI_FONT) {
        if (guiFont == nullptr) {
            auto font = std::make_shared<FontObject>();
            font->stock = true;
            font->face = u"Segoe UI";
            font->pointSize = 9;
            font->weight = FW_NORMAL;
            guiFont = AddLocked(font);
        }
        return guiFont;
    }
    if (defaultBitmap == nullptr) {
        auto bitmap = std::make_shared<BitmapObject>();
        bitmap->stock = true;
        bitmap->surface.Reset(1, 1, true);
        defaultBitmap = AddLocked(bitmap);
    }
    return defaultBitmap;
}
// Only needs to differ from DEFAULT_GUI_FONT, so StockLocked takes the bitmap branch.
constexpr int DefaultBitmap = -1;

// The pixels a context draws on: the window's surface or the selected bitmap.
Surface* SurfaceOfLocked(const DcObject& dc)
{
    // The pointer refers into the BitmapObject held by the table; it stays valid only while the
    // lock is held and the bitmap stays in the table.
    switch (dc.kind) {
    case DcObject::Kind::Window:
        return WindowSurfaceLocked(dc.window);
    case DcObject::Kind::Memory: {
        std::shared_ptr<BitmapObject> bitmap = FindLocked<BitmapObject>(dc.bitmap);
        return bitmap ? &bitmap->surface : nullptr;
    }
    case DcObject::Kind::Screen:
        break;
    }
    return nullptr;
}

HDC NewDcLocked(DcObject::Kind kind, HWND window)
{
    auto dc = std::make_shared<DcObject>();
    dc->kind = kind;
    dc->window = window;
    // Every new context starts with the stock GUI font, so SelectObject of a font always has a
    // previous one to return.
    dc->font = StockLocked(DEFAULT_GUI_FONT);
    HDC handle = reinterpret_cast<HDC>(AddLocked(dc));
    if (kind == DcObject::Kind::Memory) {
        // Memory contexts start with the stock 1×1 bitmap selected, so the first SelectObject of a
        // bitmap returns it and a later SelectObject can put it back.
        dc->bitmap = StockLocked(DefaultBitmap);
    }
    return handle;
}

// The 32-bit BI_RGB layouts the pixel transfers take, with the bitmap's own width.
bool TransferFormatAcceptable(const BITMAPINFOHEADER& header, const Surface& surface)
{
    // Only 32-bit uncompressed rows exactly as wide as the bitmap are accepted; biHeight must be
    // nonzero, its sign sets the direction, and its magnitude is not compared with the bitmap.
    return header.biSize >= sizeof(BITMAPINFOHEADER) && header.biBitCount == 32 &&
           header.biCompression == BI_RGB && header.biWidth == surface.width &&
           header.biHeight != 0 && header.biPlanes == 1;
}

// Scan line n of a transfer (counted from the bottom for a bottom-up layout, from the top
// otherwise) as a row counted from the top.
int RowOfScanLine(const Surface& surface, const BITMAPINFOHEADER& header, int scanLine)
{
    return header.biHeight > 0 ? surface.height - 1 - scanLine : scanLine;
}

uint8_t Scale(unsigned value, unsigned factor)
{
    // Truncating integer scaling by factor/255: 200 with factor 127 gives 25400 / 255 = 99; 255
    // with 255 stays 255, so the result always fits a byte.
    return static_cast<uint8_t>(value * factor / 255);
}

}  // namespace

HFONT CreateTemplateFont(const std::u16string& face, int pointSize, int weight, bool italic,
                         int charset)
{
    // Takes the user lock itself, so callers must not already hold it.
    std::lock_guard<std::mutex> hold(UserLock());
    try {
        auto font = std::make_shared<FontObject>();
        font->face = face;
        font->pointSize = pointSize;
        font->weight = weight;
        font->italic = italic;
        font->charset = charset;
        return reinterpret_cast<HFONT>(AddLocked(font));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

}  // namespace win32layer

using namespace win32layer;

extern "C" HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT load)
{
    if (ShouldFail("LoadImageA")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Only bitmaps, with LR_CREATEDIBSECTION as the only flag allowed; any other bit in load is
    // refused.
    if (type != IMAGE_BITMAP || (load & ~static_cast<UINT>(LR_CREATEDIBSECTION)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const ResourceEntry* resource = FindResourceEntry(instance, name, RT_BITMAP);
    if (resource == nullptr)
        return nullptr;
    // A bitmap resource is a BITMAPINFOHEADER, its colour table, then the pixel rows.
    BITMAPINFOHEADER header;
    if (resource->size < sizeof header) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    std::memcpy(&header, resource->data, sizeof header);
    // The absolute height is taken in 64 bits so negating the most negative int cannot overflow.
    int64_t height = header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
    // Pixel rows start after the header's own size and biClrUsed colour entries of 4 bytes each:
    // biSize 40 and biClrUsed 0 put them at byte 40.
    uint64_t pixelsAt = uint64_t{header.biSize} + uint64_t{header.biClrUsed} * 4;
    uint64_t rowBytes = uint64_t(std::max<int64_t>(header.biWidth, 0)) * 4;
    // pixelsAt is compared with the size before the subtraction, so resource->size - pixelsAt
    // cannot wrap; a 16×16 bitmap with pixels at byte 40 needs at least 40 + 1024 bytes.
    if (header.biSize < sizeof header || header.biWidth <= 0 || height == 0 ||
        header.biPlanes != 1 || header.biBitCount != 32 || header.biCompression != BI_RGB ||
        pixelsAt > resource->size || rowBytes * uint64_t(height) > resource->size - pixelsAt) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // No stretching: the resource's own size only.
    if ((cx != 0 && cx != header.biWidth) || (cy != 0 && cy != height)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = std::make_shared<BitmapObject>();
    bitmap->dibSection = (load & LR_CREATEDIBSECTION) != 0;
    // A negative biHeight marks a top-down resource; the rows are copied as stored and the surface
    // records the direction.
    if (!bitmap->surface.Reset(header.biWidth, static_cast<int>(height), header.biHeight < 0)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The checks above ensured that width × height × 4 bytes follow pixelsAt.
    std::memcpy(bitmap->surface.pixels.data(), resource->data + pixelsAt,
                bitmap->surface.pixels.size());
    // The lock is taken only for the table insert; parsing and copying run without it.
    std::lock_guard<std::mutex> hold(UserLock());
    return AddLocked(bitmap);
}

// Only bitmaps are described; any other handle fails with ERROR_INVALID_HANDLE. A null buffer asks
// only for the size, and a smaller buffer is refused.
extern "C" int GetObjectW(HANDLE object, int size, LPVOID buffer)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<BitmapObject> bitmap = FindLocked<BitmapObject>(object);
    if (!bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (buffer == nullptr)
        return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAP description{};
    description.bmWidth = bitmap->surface.width;
    description.bmHeight = bitmap->surface.height;
    description.bmWidthBytes = bitmap->surface.width * 4;
    description.bmPlanes = 1;
    description.bmBitsPixel = 32;
    description.bmBits = bitmap->dibSection ? bitmap->surface.pixels.data() : nullptr;
    std::memcpy(buffer, &description, sizeof description);
    return sizeof(BITMAP);
}

extern "C" HGDIOBJ GetStockObject(int object)
{
    // Only the default GUI font is offered; the stock bitmap is reachable only through memory
    // contexts.
    if (object != DEFAULT_GUI_FONT)
        return nullptr;
    std::lock_guard<std::mutex> hold(UserLock());
    return StockLocked(DEFAULT_GUI_FONT);
}

extern "C" HDC GetDC(HWND window)
{
    std::lock_guard<std::mutex> hold(UserLock());
    // A null window gives a Screen context, which has no surface to draw on or read.
    if (window != nullptr && !IsWindowLocked(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return NewDcLocked(window != nullptr ? DcObject::Kind::Window : DcObject::Kind::Screen, window);
}

// The window argument is not checked. Window and Screen contexts are erased; a memory context or
// an unknown handle returns 0 and stays.
extern "C" int ReleaseDC(HWND /*window*/, HDC dc)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<DcObject> context = FindLocked<DcObject>(dc);
    if (!context || context->kind == DcObject::Kind::Memory)
        return 0;
    Objects().erase(reinterpret_cast<uintptr_t>(dc));
    return 1;
}

extern "C" HDC CreateCompatibleDC(HDC dc)
{
    std::lock_guard<std::mutex> hold(UserLock());
    if (dc != nullptr && !FindLocked<DcObject>(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return NewDcLocked(DcObject::Kind::Memory, nullptr);
}

extern "C" BOOL DeleteDC(HDC dc)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<DcObject> context = FindLocked<DcObject>(dc);
    // Contexts from GetDC go back with ReleaseDC.
    if (!context || context->kind != DcObject::Kind::Memory) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The selected bitmap is released so DeleteObject can free it afterwards; the stock bitmap
    // never records a context and is left as is.
    if (std::shared_ptr<BitmapObject> bitmap = FindLocked<BitmapObject>(context->bitmap))
        if (bitmap->selectedInto == dc)
            bitmap->selectedInto = nullptr;
    Objects().erase(reinterpret_cast<uintptr_t>(dc));
    return TRUE;
}

extern "C" HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<DcObject> context = FindLocked<DcObject>(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A font goes into any kind of context; the previous font is returned so it can be put back.
    if (FindLocked<FontObject>(object)) {
        HGDIOBJ previous = context->font;
        context->font = object;
        return previous;
    }
    std::shared_ptr<BitmapObject> bitmap = FindLocked<BitmapObject>(object);
    if (!bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Bitmaps go into memory contexts only, and into one at a time.
    if (context->kind != DcObject::Kind::Memory ||
        (bitmap->selectedInto != nullptr && bitmap->selectedInto != dc)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The previous bitmap is released before the new one is recorded, so selecting the same bitmap
    // into the same context again leaves it recorded there.
    HGDIOBJ previous = context->bitmap;
    if (std::shared_ptr<BitmapObject> old = FindLocked<BitmapObject>(previous))
        old->selectedInto = nullptr;
    if (!bitmap->stock)
        bitmap->selectedInto = dc;
    context->bitmap = object;
    return previous;
}

extern "C" BOOL DeleteObject(HGDIOBJ object)
{
    std::lock_guard<std::mutex> hold(UserLock());
    GdiTable& objects = Objects();
    auto found = objects.find(reinterpret_cast<uintptr_t>(object));
    // Contexts are refused here; they go through DeleteDC or ReleaseDC.
    if (found == objects.end() || std::dynamic_pointer_cast<DcObject>(found->second)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A stock object reports success but stays in the table.
    if (found->second->stock)
        return TRUE;
    // A bitmap still selected into a context stays until it is selected out.
    if (auto bitmap = std::dynamic_pointer_cast<BitmapObject>(found->second);
        bitmap && bitmap->selectedInto) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    objects.erase(found);
    return TRUE;
}

extern "C" int GetDIBits(HDC dc, HBITMAP bitmapHandle, UINT startScan, UINT scanLines, LPVOID bits,
                         LPBITMAPINFO info, UINT usage)
{
    if (ShouldFail("GetDIBits"))
        return 0;
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<BitmapObject> bitmap = FindLocked<BitmapObject>(bitmapHandle);
    // The context must exist, but its contents are not used; only the bitmap is read.
    if (!FindLocked<DcObject>(dc) || !bitmap || info == nullptr || usage != DIB_RGB_COLORS ||
        info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAPINFOHEADER& header = info->bmiHeader;
    Surface& surface = bitmap->surface;
    if (bits == nullptr) {
        // Without a buffer only the description is asked for.
        if (header.biBitCount != 0 && header.biBitCount != 32) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Only a biBitCount of 0 or 32 gets here; the header is rewritten with the bitmap's 32-bit
        // layout, a negative biHeight marking a top-down surface, and the bitmap's height is
        // returned.
        header.biWidth = surface.width;
        header.biHeight = surface.topDown ? -surface.height : surface.height;
        header.biPlanes = 1;
        header.biBitCount = 32;
        header.biCompression = BI_RGB;
        header.biSizeImage = static_cast<DWORD>(surface.pixels.size());
        header.biXPelsPerMeter = header.biYPelsPerMeter = 0;
        header.biClrUsed = header.biClrImportant = 0;
        return surface.height;
    }
    if (!TransferFormatAcceptable(header, surface)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A start line at or past the height copies nothing and returns 0 without setting an error.
    if (startScan >= static_cast<UINT>(surface.height))
        return 0;
    // The count is clamped: height 10, startScan 8 and scanLines 5 copy 2 lines and return 2. The
    // buffer must hold lines × width × 4 bytes.
    UINT lines = std::min(scanLines, static_cast<UINT>(surface.height) - startScan);
    size_t rowBytes = static_cast<size_t>(surface.width) * 4;
    for (UINT line = 0; line < lines; ++line)
        std::memcpy(static_cast<uint8_t*>(bits) + line * rowBytes,
                    surface.Row(RowOfScanLine(surface, header, static_cast<int>(startScan + line))),
                    rowBytes);
    return static_cast<int>(lines);
}

extern "C" int SetDIBits(HDC dc, HBITMAP bitmapHandle, UINT startScan, UINT scanLines,
                         const void* bits, const BITMAPINFO* info, UINT usage)
{
    if (ShouldFail("SetDIBits"))
        return 0;
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<BitmapObject> bitmap = FindLocked<BitmapObject>(bitmapHandle);
    // The stock bitmap is refused, so the shared 1×1 default cannot change under every memory
    // context.
    if (!FindLocked<DcObject>(dc) || !bitmap || bitmap->stock || bits == nullptr ||
        info == nullptr || usage != DIB_RGB_COLORS ||
        !TransferFormatAcceptable(info->bmiHeader, bitmap->surface)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Surface& surface = bitmap->surface;
    if (startScan >= static_cast<UINT>(surface.height))
        return 0;
    // Clamped as in GetDIBits; lines are read from bits in order and placed by RowOfScanLine.
    UINT lines = std::min(scanLines, static_cast<UINT>(surface.height) - startScan);
    size_t rowBytes = static_cast<size_t>(surface.width) * 4;
    for (UINT line = 0; line < lines; ++line)
        std::memcpy(surface.Row(RowOfScanLine(surface, info->bmiHeader,
                                              static_cast<int>(startScan + line))),
                    static_cast<const uint8_t*>(bits) + line * rowBytes, rowBytes);
    return static_cast<int>(lines);
}

extern "C" BOOL AlphaBlend(HDC destination, int xDest, int yDest, int widthDest, int heightDest,
                           HDC source, int xSrc, int ySrc, int widthSrc, int heightSrc,
                           BLENDFUNCTION blend)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<DcObject> to = FindLocked<DcObject>(destination);
    std::shared_ptr<DcObject> from = FindLocked<DcObject>(source);
    // A Screen context or an unknown handle gives no surface and fails with ERROR_INVALID_HANDLE.
    Surface* target = to ? SurfaceOfLocked(*to) : nullptr;
    Surface* origin = from ? SurfaceOfLocked(*from) : nullptr;
    if (target == nullptr || origin == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // No stretching, and the source rectangle lies wholly inside the source.
    if (blend.BlendOp != AC_SRC_OVER || blend.BlendFlags != 0 ||
        (blend.AlphaFormat != 0 && blend.AlphaFormat != AC_SRC_ALPHA) || widthDest < 0 ||
        heightDest < 0 || widthDest != widthSrc || heightDest != heightSrc || xSrc < 0 ||
        ySrc < 0 || int64_t{xSrc} + widthSrc > origin->width ||
        int64_t{ySrc} + heightSrc > origin->height) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The source is read whole first, in case both contexts draw on the same pixels.
    Surface copy;
    if (!copy.Reset(widthSrc, heightSrc, true)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    for (int y = 0; y < heightSrc; ++y)
        std::memcpy(copy.Row(y), origin->Row(ySrc + y) + static_cast<size_t>(xSrc) * 4,
                    static_cast<size_t>(widthSrc) * 4);
    // SourceConstantAlpha scales the whole source: 255 uses it as is, and 0 leaves the destination
    // unchanged in both branches.
    const unsigned constant = blend.SourceConstantAlpha;
    for (int y = 0; y < heightSrc; ++y) {
        // Destination pixels outside the target are skipped one by one, so the rectangle may hang
        // over any edge of the destination.
        int64_t ty = int64_t{yDest} + y;
        if (ty < 0 || ty >= target->height)
            continue;
        for (int x = 0; x < widthSrc; ++x) {
            int64_t tx = int64_t{xDest} + x;
            if (tx < 0 || tx >= target->width)
                continue;
            const uint8_t* s = copy.Row(y) + static_cast<size_t>(x) * 4;
            uint8_t* d = target->Row(static_cast<int>(ty)) + static_cast<size_t>(tx) * 4;
            if (blend.AlphaFormat == AC_SRC_ALPHA) {
                // A premultiplied source: dst = src + dst * (255 - srcAlpha) / 255.
                uint8_t scaled[4];
                // With constant 255, a source channel of 100 and alpha 128 over a destination of
                // 200 give 100 + 200 × 127 / 255 = 100 + 99 = 199.
                for (int c = 0; c < 4; ++c)
                    scaled[c] = Scale(s[c], constant);
                unsigned keep = 255u - scaled[3];
                for (int c = 0; c < 4; ++c)
                    d[c] = static_cast<uint8_t>(
                        std::min(255u, unsigned{scaled[c]} + Scale(d[c], keep)));
            } else {
                // Without per-pixel alpha every channel, alpha included, mixes by the constant
                // alone: constant 128 blends source 255 over destination 0 to 128 + 0 = 128.
                for (int c = 0; c < 4; ++c)
                    d[c] = static_cast<uint8_t>(std::min(255u, unsigned{Scale(s[c], constant)} +
                                                                   Scale(d[c], 255u - constant)));
            }
        }
    }
    return TRUE;
}

extern "C" COLORREF GetPixel(HDC dc, int x, int y)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<DcObject> context = FindLocked<DcObject>(dc);
    Surface* surface = context ? SurfaceOfLocked(*context) : nullptr;
    // Screen contexts, unknown handles and points outside the surface all give CLR_INVALID.
    if (surface == nullptr || x < 0 || y < 0 || x >= surface->width || y >= surface->height)
        return CLR_INVALID;
    const uint8_t* pixel = surface->Row(y) + static_cast<size_t>(x) * 4;
    // Pixels are stored blue, green, red, alpha, so bytes 2, 1 and 0 give the COLORREF's red,
    // green and blue.
    return RGB(pixel[2], pixel[1], pixel[0]);
}

extern "C" DWORD PlatformLiveGdiObjectCount(void)
{
    std::lock_guard<std::mutex> hold(UserLock());
    DWORD count = 0;
    // Counts every non-stock entry, device contexts included, so a context never released or
    // deleted shows up as well as bitmaps and fonts.
    for (const auto& entry : Objects())
        if (!entry.second->stock)
            ++count;
    return count;
}
