// The window table: creation and destruction, the relations and properties of windows,
// their rectangles, and the dispatch of messages.
#include "win32/window_table.h"

#include <algorithm>
#include <unordered_map>

#include "win32/unicode_text.h"

namespace win32layer {
namespace {

using WindowTable = std::unordered_map<uintptr_t, std::shared_ptr<Window>>;

WindowTable& Windows()
{
    // The map is allocated once and never deleted, so lookups made while other static objects are
    // being destroyed still find it. Every use below is under UserLock().
    static WindowTable* windows = new WindowTable;
    return *windows;
}

const char* ClassNameOf(WindowKind kind)
{
    switch (kind) {
    case WindowKind::Dialog:
        return "#32770";
    case WindowKind::ComboBox:
        return "ComboBox";
    case WindowKind::Plain:
        break;
    }
    return "Static";
}

// Preorder walk: the window is pushed before its descendants, and children follow creation order,
// so doomed.front() is the window DestroyWindow was given. A child handle missing from the table
// is skipped instead of ending the walk. Caller holds UserLock().
void CollectSubtreeLocked(const std::shared_ptr<Window>& window,
                          std::vector<std::shared_ptr<Window>>& doomed)
{
    doomed.push_back(window);
    for (HWND child : window->children)
        if (std::shared_ptr<Window> childWindow = FindLocked(child))
            CollectSubtreeLocked(childWindow, doomed);
}

}  // namespace

// Hands back a copy of the shared pointer, so the window object outlives a later erase from the
// table for as long as the caller keeps it. A null or unknown handle yields null.
std::shared_ptr<Window> FindLocked(HWND handle)
{
    WindowTable& windows = Windows();
    auto found = windows.find(reinterpret_cast<uintptr_t>(handle));
    return found == windows.end() ? nullptr : found->second;
}

std::shared_ptr<Window> Find(HWND handle)
{
    std::lock_guard<std::mutex> hold(UserLock());
    return FindLocked(handle);
}

std::shared_ptr<Window> FindLockedOrFail(HWND handle)
{
    std::shared_ptr<Window> window = FindLocked(handle);
    if (!window)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

std::shared_ptr<Window> FindOrFail(HWND handle)
{
    std::shared_ptr<Window> window = Find(handle);
    if (!window)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

// The window enters the table before it is linked to its parent. A parent that is not in the
// table, null included, leaves the new window top-level, with no children list naming it.
// Appending keeps children in creation order, which GetWindow's first, last, next and previous
// depend on.
std::shared_ptr<Window> NewWindowLocked(WindowKind kind, HWND parent, DWORD style, DWORD exStyle,
                                        const RECT& rect, int id)
{
    auto window = std::make_shared<Window>();
    window->kind = kind;
    window->handle = reinterpret_cast<HWND>(NextUserHandle());
    window->parent = parent;
    window->style = style;
    window->exStyle = exStyle;
    window->rect = rect;
    window->id = id;
    Windows().emplace(reinterpret_cast<uintptr_t>(window->handle), window);
    if (std::shared_ptr<Window> parentWindow = FindLocked(parent))
        parentWindow->children.push_back(window->handle);
    return window;
}

// A negative size gives an empty extent rather than a reversed one: RectOf(10, 20, -5, 30) gives
// left 10, top 20, right 10, bottom 50.
RECT RectOf(int x, int y, int width, int height)
{
    RECT rect;
    rect.left = x;
    rect.top = y;
    rect.right = x + std::max(width, 0);
    rect.bottom = y + std::max(height, 0);
    return rect;
}

// Walks from the window up through each parent found in the table. The first window without
// WS_VISIBLE makes the answer false, and the walk stops at a parent handle the table does not
// know, such as null.
bool VisibleLocked(const std::shared_ptr<Window>& window)
{
    for (std::shared_ptr<Window> at = window; at; at = FindLocked(at->parent))
        if ((at->style & WS_VISIBLE) == 0)
            return false;
    return true;
}

LRESULT DefaultMessage(Window& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Paint and erase go to their handlers before UserLock() is taken, so those handlers are
    // entered without it. Only the font messages below touch the window under the lock.
    if (message == WM_PAINT)
        return PaintByDefault(window);
    if (message == WM_ERASEBKGND)
        return EraseBackgroundByDefault(window);
    std::lock_guard<std::mutex> hold(UserLock());
    switch (message) {
    case WM_SETFONT:
        window.font = reinterpret_cast<HFONT>(wParam);
        // The low word of lParam is the redraw flag. When it is nonzero, the window is only marked
        // invalid and due for erase; nothing is drawn here.
        if (LOWORD(lParam) != 0)
            window.invalid = window.erase = true;
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(window.font);
    default:
        return 0;
    }
}

// Picks the handler by the window's kind, and Plain windows go straight to DefaultMessage. An
// unknown handle returns 0 with ERROR_INVALID_WINDOW_HANDLE set, which a caller can tell from a
// handler's own 0 only by that error.
LRESULT Dispatch(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The object stays alive while its procedure runs, even if that destroys the window.
    std::shared_ptr<Window> window = FindOrFail(handle);
    if (!window)
        return 0;
    switch (window->kind) {
    case WindowKind::Dialog:
        return DialogMessage(*window, message, wParam, lParam);
    case WindowKind::ComboBox:
        return ComboBoxMessage(*window, message, wParam, lParam);
    case WindowKind::Plain:
        break;
    }
    return DefaultMessage(*window, message, wParam, lParam);
}

// Only the two predefined names match. Anything else returns false and leaves kind unwritten, so
// CreateWindowExW can never make a Dialog window.
bool KindOfClassName(const std::u16string& name, WindowKind& kind)
{
    if (SameNameIgnoringCase(name, u"COMBOBOX")) {
        kind = WindowKind::ComboBox;
        return true;
    }
    if (SameNameIgnoringCase(name, u"STATIC")) {
        kind = WindowKind::Plain;
        return true;
    }
    return false;
}

// A null parent is allowed only without WS_CHILD; a non-null parent must already be in the table.
// Each refusal sets its own last error, and success sets none. Caller holds UserLock().
bool ParentAcceptable(HWND parent, DWORD style)
{
    if (parent == nullptr) {
        if ((style & WS_CHILD) != 0) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return false;
        }
        return true;
    }
    if (!FindLocked(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

bool IsWindowLocked(HWND window)
{
    return FindLocked(window) != nullptr;
}

}  // namespace win32layer

using namespace win32layer;

extern "C" HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR /*windowName*/,
                                DWORD style, int x, int y, int width, int height, HWND parent,
                                HMENU menuOrId, HINSTANCE instance, LPVOID /*param*/)
{
    WindowKind kind;
    std::u16string name;
    // Atom class names (IS_INTRESOURCE), text that fails conversion, and names other than the two
    // predefined classes all fail here, before the lock is taken. The window name and creation
    // parameter are never read.
    if (className == nullptr || IS_INTRESOURCE(className) || !ConvertText(className, name) ||
        !KindOfClassName(name, kind)) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(UserLock());
    if (!ParentAcceptable(parent, style))
        return nullptr;
    // A child's "menu" is its id.
    int id = (style & WS_CHILD) != 0 ? static_cast<int>(reinterpret_cast<intptr_t>(menuOrId)) : 0;
    // A top-level window ignores menuOrId and gets id 0; a child created with (HMENU)1001 gets id
    // 1001.
    std::shared_ptr<Window> window =
        NewWindowLocked(kind, parent, style, exStyle, RectOf(x, y, width, height), id);
    window->instance = instance;
    return window->handle;
}

// Runs in three phases. Under the lock, the subtree is collected and every member is flagged
// destroying, so DestroyWindow on any of them fails from then on, even inside a WM_DESTROY
// handler. Without the lock, WM_DESTROY goes to each while all are still in the table. Under the
// lock again, they leave the table, and their template fonts are deleted once it is dropped.
extern "C" BOOL DestroyWindow(HWND handle)
{
    std::vector<std::shared_ptr<Window>> doomed;
    {
        std::lock_guard<std::mutex> hold(UserLock());
        std::shared_ptr<Window> window = FindLocked(handle);
        if (!window || window->destroying) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        CollectSubtreeLocked(window, doomed);
        for (const std::shared_ptr<Window>& each : doomed)
            each->destroying = true;
    }
    // The window first, then its children, as the system tells them.
    for (const std::shared_ptr<Window>& each : doomed)
        Dispatch(each->handle, WM_DESTROY, 0, 0);
    std::vector<HFONT> fonts;
    {
        std::lock_guard<std::mutex> hold(UserLock());
        if (std::shared_ptr<Window> parent = FindLocked(doomed.front()->parent))
            std::erase(parent->children, handle);
        for (const std::shared_ptr<Window>& each : doomed) {
            Windows().erase(reinterpret_cast<uintptr_t>(each->handle));
            if (each->templateFont != nullptr)
                fonts.push_back(each->templateFont);
        }
    }
    for (HFONT font : fonts)
        DeleteObject(font);
    return TRUE;
}

extern "C" BOOL IsWindow(HWND window)
{
    return Find(window) ? TRUE : FALSE;
}

extern "C" BOOL IsWindowVisible(HWND handle)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<Window> window = FindLocked(handle);
    return window && VisibleLocked(window) ? TRUE : FALSE;
}

extern "C" LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Dispatch(window, message, wParam, lParam);
}

extern "C" HWND GetParent(HWND handle)
{
    std::shared_ptr<Window> window = FindOrFail(handle);
    return window ? window->parent : nullptr;
}

// GW_CHILD gives the first child in creation order, and GW_OWNER is always null. Sibling relations
// read the parent's list: with children A, B, C, GW_HWNDNEXT of B is C, GW_HWNDNEXT of C is null,
// and GW_HWNDPREV of A is null.
extern "C" HWND GetWindow(HWND handle, UINT relation)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<Window> window = FindLockedOrFail(handle);
    if (!window)
        return nullptr;
    if (relation == GW_CHILD)
        return window->children.empty() ? nullptr : window->children.front();
    if (relation == GW_OWNER)
        return nullptr;
    std::shared_ptr<Window> parent = FindLocked(window->parent);
    // A top-level window is its own only sibling here.
    if (!parent)
        return relation == GW_HWNDFIRST || relation == GW_HWNDLAST ? handle : nullptr;
    const std::vector<HWND>& siblings = parent->children;
    auto at = std::find(siblings.begin(), siblings.end(), handle);
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings.front();
    case GW_HWNDLAST:
        return siblings.back();
    case GW_HWNDNEXT:
        return at + 1 < siblings.end() ? *(at + 1) : nullptr;
    case GW_HWNDPREV:
        return at > siblings.begin() ? *(at - 1) : nullptr;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

extern "C" int GetClassNameA(HWND handle, LPSTR className, int maxCount)
{
    std::shared_ptr<Window> window = FindOrFail(handle);
    if (!window || className == nullptr || maxCount <= 0)
        return 0;
    const std::string name = ClassNameOf(window->kind);
    // At most maxCount - 1 characters are copied, and a terminator always follows. A combo box
    // with maxCount 5 gets "Comb" and the call returns 4, the count copied rather than the name's
    // length.
    int copied = std::min(static_cast<int>(name.size()), maxCount - 1);
    name.copy(className, static_cast<size_t>(copied));
    className[copied] = '\0';
    return copied;
}

// Returns the previous value, so a previous 0 looks like failure unless the last error is checked;
// only failure sets it. GWLP_HINSTANCE can be read but not written here.
extern "C" LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<Window> window = FindLockedOrFail(handle);
    if (!window)
        return 0;
    LONG_PTR previous;
    switch (index) {
    case GWLP_USERDATA:
        previous = window->userData;
        window->userData = value;
        break;
    case GWL_STYLE:
        previous = window->style;
        window->style = static_cast<DWORD>(value);
        break;
    case GWL_EXSTYLE:
        previous = window->exStyle;
        window->exStyle = static_cast<DWORD>(value);
        break;
    case GWLP_ID:
        previous = window->id;
        window->id = static_cast<int>(value);
        break;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return previous;
}

extern "C" LONG_PTR GetWindowLongPtrW(HWND handle, int index)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<Window> window = FindLockedOrFail(handle);
    if (!window)
        return 0;
    switch (index) {
    case GWLP_USERDATA:
        return window->userData;
    case GWL_STYLE:
        return window->style;
    case GWL_EXSTYLE:
        return window->exStyle;
    case GWLP_ID:
        return window->id;
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window->instance);
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

// Only this window's rect changes. Children keep their parent-relative rects and so move with it
// on screen. repaint just marks the window invalid and due for erase.
extern "C" BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<Window> window = FindLockedOrFail(handle);
    if (!window)
        return FALSE;
    window->rect = RectOf(x, y, width, height);
    if (repaint)
        window->invalid = window->erase = true;
    return TRUE;
}

namespace {

// The window's rectangle, in its parent's client coordinates or, with onScreen, with
// every ancestor's position added.
BOOL WindowRectangle(HWND handle, LPRECT rect, bool onScreen)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<Window> window = FindLockedOrFail(handle);
    if (!window)
        return FALSE;
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *rect = window->rect;
    if (!onScreen)
        return TRUE;
    // Each ancestor's left and top shift the rect, leaving its size alone. A control at 10, 20,
    // 110, 45 inside a top-level dialog at 100, 50 gives 110, 70, 210, 95.
    for (std::shared_ptr<Window> at = FindLocked(window->parent); at; at = FindLocked(at->parent)) {
        rect->left += at->rect.left;
        rect->right += at->rect.left;
        rect->top += at->rect.top;
        rect->bottom += at->rect.top;
    }
    return TRUE;
}

}  // namespace

// The whole window is its client area, so the result is its rect moved to the origin: 10, 20, 110,
// 45 becomes 0, 0, 100, 25. On failure the rect is left as it was.
extern "C" BOOL GetClientRect(HWND handle, LPRECT rect)
{
    if (!WindowRectangle(handle, rect, false))
        return FALSE;
    *rect = RectOf(0, 0, rect->right - rect->left, rect->bottom - rect->top);
    return TRUE;
}

extern "C" BOOL GetWindowRect(HWND handle, LPRECT rect)
{
    return WindowRectangle(handle, rect, true);
}

extern "C" int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    // Windows have no frame: a client area's origin on the screen is the window's.
    RECT fromRect{}, toRect{};
    if ((from != nullptr && !GetWindowRect(from, &fromRect)) ||
        (to != nullptr && !GetWindowRect(to, &toRect)))
        return 0;
    // A null handle counts as the screen at 0, 0. With from at 110, 70 and to at 100, 50, 10 and
    // 20 are added to every point. The return packs dx into the low word and dy into the high
    // word, each cut to 16 bits.
    const LONG dx = fromRect.left - toRect.left;
    const LONG dy = fromRect.top - toRect.top;
    for (UINT i = 0; points != nullptr && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>(MAKELPARAM(dx, dy));
}

extern "C" DWORD PlatformLiveWindowCount(void)
{
    std::lock_guard<std::mutex> hold(UserLock());
    return static_cast<DWORD>(Windows().size());
}
