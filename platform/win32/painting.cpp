// Painting: a window's surface, its invalid and to-be-erased state, and WM_PAINT and
// WM_ERASEBKGND as the system sends and handles them.
#include "win32/window_table.h"

namespace win32layer {

LRESULT PaintByDefault(Window& window)
{
    // Whatever the procedure drew before this is erased now if an erase is pending.
    PAINTSTRUCT paint;
    if (BeginPaint(window.handle, &paint) != nullptr)
        EndPaint(window.handle, &paint);
    return 0;
}

LRESULT EraseBackgroundByDefault(Window& window)
{
    std::lock_guard<std::mutex> hold(UserLock());
    Surface* surface = WindowSurfaceLocked(window.handle);
    if (surface == nullptr)
        return 0;
    surface->Fill(FaceGrey, FaceGrey, FaceGrey, 0);
    return 1;
}

Surface* WindowSurfaceLocked(HWND handle)
{
    std::shared_ptr<Window> window = FindLocked(handle);
    if (!window)
        return nullptr;
    int width = window->rect.right - window->rect.left;
    int height = window->rect.bottom - window->rect.top;
    if (!window->surfaceReady || window->surface.width != width ||
        window->surface.height != height) {
        window->surfaceReady = window->surface.Reset(width, height, true);
        if (!window->surfaceReady)
            return nullptr;
        window->surface.Fill(FaceGrey, FaceGrey, FaceGrey, 0);
    }
    return &window->surface;
}

}  // namespace win32layer

using namespace win32layer;

extern "C" BOOL InvalidateRect(HWND handle, const RECT* /*rect*/, BOOL erase)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<Window> window = FindLockedOrFail(handle);
    if (!window)
        return FALSE;
    window->invalid = true;
    if (erase)
        window->erase = true;
    return TRUE;
}

extern "C" BOOL UpdateWindow(HWND handle)
{
    {
        std::lock_guard<std::mutex> hold(UserLock());
        std::shared_ptr<Window> window = FindLockedOrFail(handle);
        if (!window)
            return FALSE;
        // Hidden windows are not painted; they stay invalid until shown and updated.
        if (!window->invalid || !VisibleLocked(window))
            return TRUE;
    }
    // The procedure's BeginPaint, or the default handling's, erases and validates.
    Dispatch(handle, WM_PAINT, 0, 0);
    return TRUE;
}

extern "C" HDC BeginPaint(HWND handle, LPPAINTSTRUCT paint)
{
    bool erase;
    RECT client;
    {
        std::lock_guard<std::mutex> hold(UserLock());
        std::shared_ptr<Window> window = FindLockedOrFail(handle);
        if (!window)
            return nullptr;
        if (paint == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        erase = window->erase;
        window->invalid = window->erase = false;
        client = RectOf(0, 0, window->rect.right - window->rect.left,
                        window->rect.bottom - window->rect.top);
    }
    HDC dc = GetDC(handle);
    if (dc == nullptr)
        return nullptr;
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->rcPaint = client;
    if (erase)
        paint->fErase = Dispatch(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    return dc;
}

extern "C" BOOL EndPaint(HWND handle, const PAINTSTRUCT* paint)
{
    if (paint == nullptr)
        return FALSE;
    ReleaseDC(handle, paint->hdc);
    return TRUE;
}
