// Windows in memory: the window table, message dispatch to dialog procedures and
// controls, the combo box, and dialogs made from their templates.
#include <algorithm>
#include <cwctype>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "win32/dialog_template.h"
#include "win32/resource_image.h"
#include "win32/unicode_text.h"
#include "win32/user_objects.h"

namespace win32layer {
namespace {

enum class WindowKind { Plain, Dialog, ComboBox };

// One window's state, held by the table through shared_ptr and reached by handle. The combo box
// fields are touched only by ComboBoxMessage, and the surface only by WindowSurfaceLocked.
struct Window {
    WindowKind kind = WindowKind::Plain;
    HWND handle = nullptr;
    HWND parent = nullptr;
    std::vector<HWND> children;  // in creation order
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};  // in the parent's client coordinates; the client area is all of it
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    HFONT font = nullptr;
    DLGPROC dialogProc = nullptr;
    HFONT templateFont = nullptr;  // made by the dialog manager; deleted with the dialog
    INT_PTR dialogResult = 0;
    // New windows start invalid and due for erase, so the first UpdateWindow after they become
    // visible paints them.
    bool invalid = true;
    bool erase = true;
    // Set on a whole subtree by DestroyWindow before WM_DESTROY is sent; while it is set,
    // DestroyWindow on that window fails.
    bool destroying = false;
    // Combo box
    std::vector<std::wstring> entries;
    int selection = -1;
    // Drawing
    bool surfaceReady = false;
    Surface surface;
};

using WindowTable = std::unordered_map<uintptr_t, std::shared_ptr<Window>>;

WindowTable& Windows()
{
    static WindowTable* windows = new WindowTable;
    return *windows;
}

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

// Caller holds UserLock(); an unknown handle is the caller's failure.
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

// Enters the window in the table, then appends it to its parent's children if the parent is in the
// table. Appending keeps the creation order that GetDlgItem and GetWindow follow. Caller holds
// UserLock().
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

// A negative width or height clamps to zero: RectOf(5, 5, -3, 10) gives left 5, top 5, right 5,
// bottom 15.
RECT RectOf(int x, int y, int width, int height)
{
    RECT rect;
    rect.left = x;
    rect.top = y;
    rect.right = x + std::max(width, 0);
    rect.bottom = y + std::max(height, 0);
    return rect;
}

bool VisibleLocked(const std::shared_ptr<Window>& window)
{
    for (std::shared_ptr<Window> at = window; at; at = FindLocked(at->parent))
        if ((at->style & WS_VISIBLE) == 0)
            return false;
    return true;
}

// A strict weak order for std::upper_bound that compares towlower of each character. "apple" sorts
// before "Banana" even though 'B' precedes 'a' by code, and a proper prefix sorts before its
// extensions. Letters outside ASCII fold by the current C locale.
bool LessIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
            return std::towlower(static_cast<wint_t>(x)) < std::towlower(static_cast<wint_t>(y));
        });
}

// What every window does with the messages its own procedure leaves alone.
LRESULT DefaultMessage(Window& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Paints nothing itself: BeginPaint validates the window and, if an erase is pending, sends
    // WM_ERASEBKGND, and EndPaint releases the DC. This runs before the lock is taken because
    // BeginPaint takes UserLock() itself, and std::mutex is not recursive.
    if (message == WM_PAINT) {
        // Whatever the procedure drew before this is erased now if an erase is pending.
        PAINTSTRUCT paint;
        if (BeginPaint(window.handle, &paint) != nullptr)
            EndPaint(window.handle, &paint);
        return 0;
    }
    std::lock_guard<std::mutex> hold(UserLock());
    switch (message) {
    case WM_ERASEBKGND: {
        // The surface is made or resized on demand. If that fails, the background stays as it was
        // and 0 goes back, which BeginPaint turns into fErase TRUE.
        Surface* surface = WindowSurfaceLocked(window.handle);
        if (surface == nullptr)
            return 0;
        surface->Fill(FaceGrey, FaceGrey, FaceGrey, 0);
        // Returning 1 tells BeginPaint the background is done, so fErase stays FALSE.
        return 1;
    }
    case WM_SETFONT:
        window.font = reinterpret_cast<HFONT>(wParam);
        // A nonzero low word of lParam asks for a redraw, which here only marks the window invalid
        // and due for erase.
        if (LOWORD(lParam) != 0)
            window.invalid = window.erase = true;
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(window.font);
    default:
        return 0;
    }
}

// List messages run entirely under UserLock(), and count is taken once before any change. Unknown
// messages drop the lock and go to DefaultMessage.
LRESULT ComboBoxMessage(Window& box, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::unique_lock<std::mutex> hold(UserLock());
    const int count = static_cast<int>(box.entries.size());
    switch (message) {
    case CB_ADDSTRING: {
        if (lParam == 0)
            return CB_ERR;
        try {
            std::wstring text(reinterpret_cast<const wchar_t*>(lParam));
            // Unsorted lists append; sorted ones insert before the first greater entry.
            auto position = box.entries.end();
            // Sorted boxes insert after any equal entries. With apple and cherry in the list,
            // adding Banana lands at index 1, and adding APPLE lands after apple, also at index 1.
            if ((box.style & CBS_SORT) != 0)
                position = std::upper_bound(box.entries.begin(), box.entries.end(), text,
                                            LessIgnoringCase);
            position = box.entries.insert(position, std::move(text));
            int index = static_cast<int>(position - box.entries.begin());
            // A selection at or past the insertion point moves down by one. Selection 1 on cherry
            // becomes 2 when Banana goes in at 1, so it still names cherry.
            if (box.selection >= index)
                ++box.selection;
            return index;
        } catch (const std::bad_alloc&) {
            return CB_ERRSPACE;
        }
    }
    case CB_RESETCONTENT:
        box.entries.clear();
        box.selection = -1;
        return CB_OKAY;
    case CB_SETCURSEL: {
        // Any index outside the list (-1 included) clears the selection. No notification.
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= count) {
            box.selection = -1;
            return CB_ERR;
        }
        box.selection = index;
        return index;
    }
    case CB_GETCURSEL:
        return box.selection >= 0 ? box.selection : CB_ERR;
    case CB_GETCOUNT:
        return count;
    case CB_GETLBTEXTLEN: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= count)
            return CB_ERR;
        return static_cast<LRESULT>(box.entries[static_cast<size_t>(index)].size());
    }
    case CB_GETLBTEXT: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= count || lParam == 0)
            return CB_ERR;
        const std::wstring& text = box.entries[static_cast<size_t>(index)];
        // Writes the text and a terminator, so lParam must point at room for CB_GETLBTEXTLEN + 1
        // characters. The return leaves the terminator out.
        std::copy(text.begin(), text.end(), reinterpret_cast<wchar_t*>(lParam));
        reinterpret_cast<wchar_t*>(lParam)[text.size()] = L'\0';
        return static_cast<LRESULT>(text.size());
    }
    default:
        // Released first because DefaultMessage takes UserLock() itself, and std::mutex is not
        // recursive.
        hold.unlock();
        return DefaultMessage(box, message, wParam, lParam);
    }
}

// The dialog procedure runs first, with no lock held, so it may call back into the layer. A zero
// answer means unhandled, and the message goes to DefaultMessage. For example, TRUE from
// WM_INITDIALOG is returned as TRUE, while TRUE from WM_SETFONT returns 0 and skips storing the
// font.
LRESULT DialogMessage(Window& dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    INT_PTR answer = dialog.dialogProc != nullptr
                         ? dialog.dialogProc(dialog.handle, message, wParam, lParam)
                         : 0;
    if (answer == 0)
        return DefaultMessage(dialog, message, wParam, lParam);
    // A procedure's answer is its own for initialisation; for other messages it only
    // says "handled", and the message's result (never set here) is 0.
    return message == WM_INITDIALOG ? answer : 0;
}

// Chooses the handler by kind. An unknown handle gives 0 with ERROR_INVALID_WINDOW_HANDLE set.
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

// Template controls name their class by text or by the predefined atoms.
bool KindOfTemplateClass(const TemplateField& windowClass, WindowKind& kind)
{
    // The two predefined ordinals map to ComboBox and Plain; any other non-negative ordinal is
    // refused.
    if (windowClass.ordinal == 0x0085) {
        kind = WindowKind::ComboBox;
        return true;
    }
    if (windowClass.ordinal == 0x0082) {
        kind = WindowKind::Plain;
        return true;
    }
    // Only a negative ordinal sends the text through the same name lookup that CreateWindowExW
    // uses.
    return windowClass.ordinal < 0 && KindOfClassName(windowClass.text, kind);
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

// The parent given to a creation: none, or a live window.
bool ParentAcceptable(HWND parent, DWORD style)
{
    // A null parent suits only a window without WS_CHILD. Any other parent must already be in the
    // table, and each refusal sets its own last error.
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

void CollectSubtreeLocked(const std::shared_ptr<Window>& window,
                          std::vector<std::shared_ptr<Window>>& doomed)
{
    doomed.push_back(window);
    for (HWND child : window->children)
        if (std::shared_ptr<Window> childWindow = FindLocked(child))
            CollectSubtreeLocked(childWindow, doomed);
}

}  // namespace

// Caller holds UserLock(). The surface is made lazily, and remade then filled whenever the
// window's size differs from it; a surface whose size still matches keeps its pixels. A failed
// Reset returns null and leaves surfaceReady false, so the next call tries again.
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
    // Atom names, text that fails conversion and other class names fail before the lock is taken.
    // The window name and creation parameter are never read.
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
    // A top-level window gets id 0 whatever menuOrId holds; a child made with (HMENU)1001 gets
    // 1001.
    std::shared_ptr<Window> window =
        NewWindowLocked(kind, parent, style, exStyle, RectOf(x, y, width, height), id);
    window->instance = instance;
    return window->handle;
}

// Every step that can fail without leaving anything behind comes first: resource lookup, template
// parsing, class checks and font creation. The dialog and its controls are then made under one
// lock. WM_SETFONT and WM_INITDIALOG are sent without it, and the dialog is shown last if its
// template asked.
extern "C" HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent,
                                   DLGPROC dialogProc, LPARAM initParam)
{
    // When ShouldFail reports true for this name, the call fails as out of memory before any
    // resource is read.
    if (ShouldFail("CreateDialogParamA")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const ResourceEntry* resource = FindResourceEntry(instance, templateName, RT_DIALOG);
    if (resource == nullptr)
        return nullptr;
    DialogTemplate dialogTemplate;
    if (!ParseDialogTemplate(resource->data, resource->size, dialogTemplate)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Dialogs of registered classes and controls of other classes are not made here.
    std::vector<WindowKind> controlKinds;
    // The dialog must use the default class, a negative ordinal with empty text. Once classesKnown
    // is false, && skips KindOfTemplateClass and kind stays Plain. Every item still gets an entry,
    // so controlKinds matches items index for index.
    bool classesKnown =
        dialogTemplate.windowClass.ordinal < 0 && dialogTemplate.windowClass.text.empty();
    for (const DialogItemTemplate& item : dialogTemplate.items) {
        WindowKind kind = WindowKind::Plain;
        classesKnown = classesKnown && KindOfTemplateClass(item.windowClass, kind);
        controlKinds.push_back(kind);
    }
    if (!classesKnown) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }

    // Dialog units become pixels: x and width scale by baseX/4, y and height by baseY/8. With a
    // font, x 10 and width 50 give MulDiv(10, 7, 4) and MulDiv(50, 7, 4), 17.5 and 87.5 before
    // rounding. y 8 and height 14 give 15 and 26.25.
    const int baseX = dialogTemplate.hasFont ? 7 : 8;
    const int baseY = dialogTemplate.hasFont ? 15 : 16;
    auto pixelRect = [baseX, baseY](int x, int y, int cx, int cy) {
        return RectOf(MulDiv(x, baseX, 4), MulDiv(y, baseY, 8), MulDiv(cx, baseX, 4),
                      MulDiv(cy, baseY, 8));
    };
    HFONT font = nullptr;
    if (dialogTemplate.hasFont) {
        // Made before the lock is taken; if it fails, no window has been created yet.
        font = CreateTemplateFont(dialogTemplate.typeface, dialogTemplate.pointSize,
                                  dialogTemplate.weight, dialogTemplate.italic != 0,
                                  dialogTemplate.charset);
        if (font == nullptr)
            return nullptr;
    }

    HWND dialog;
    std::vector<HWND> controls;
    {
        std::unique_lock<std::mutex> hold(UserLock());
        if (!ParentAcceptable(parent, dialogTemplate.style)) {
            hold.unlock();
            if (font != nullptr)
                DeleteObject(font);
            return nullptr;
        }
        // Shown only once initialisation is over, as the dialog manager does.
        std::shared_ptr<Window> window = NewWindowLocked(
            WindowKind::Dialog, parent, dialogTemplate.style & ~static_cast<DWORD>(WS_VISIBLE),
            dialogTemplate.exStyle,
            pixelRect(dialogTemplate.x, dialogTemplate.y, dialogTemplate.cx, dialogTemplate.cy), 0);
        window->dialogProc = dialogProc;
        window->templateFont = font;
        window->instance = instance;
        dialog = window->handle;
        for (size_t i = 0; i < dialogTemplate.items.size(); ++i) {
            const DialogItemTemplate& item = dialogTemplate.items[i];
            // Each control is a child of the dialog with WS_CHILD forced on, so GetDlgCtrlID
            // reports its id. Controls keep template order in both the children list and the
            // controls vector.
            controls.push_back(NewWindowLocked(controlKinds[i], dialog, item.style | WS_CHILD,
                                               item.exStyle,
                                               pixelRect(item.x, item.y, item.cx, item.cy),
                                               static_cast<int>(item.id))
                                   ->handle);
        }
    }
    if (font != nullptr) {
        // Sent without the lock, to the dialog first through its procedure. FALSE asks for no
        // redraw, so these messages mark no window invalid.
        Dispatch(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        for (HWND control : controls)
            Dispatch(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // The first tab stop is offered the focus.
    HWND focus = nullptr;
    // controls[i] was made from items[i], so the first item with WS_TABSTOP picks the focus; with
    // none, wParam is null.
    for (size_t i = 0; i < controls.size() && focus == nullptr; ++i)
        if ((dialogTemplate.items[i].style & WS_TABSTOP) != 0)
            focus = controls[i];
    Dispatch(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), initParam);

    std::lock_guard<std::mutex> hold(UserLock());
    // The lock was dropped while the messages went out, so the dialog is looked up afresh.
    std::shared_ptr<Window> window = FindLocked(dialog);
    if (!window)
        return nullptr;  // destroyed by its own initialisation
    // WS_VISIBLE was stripped at creation and is restored only now, with a full repaint marked
    // pending.
    if ((dialogTemplate.style & WS_VISIBLE) != 0) {
        window->style |= WS_VISIBLE;
        window->invalid = window->erase = true;
    }
    return dialog;
}

// Hides the window and records the result, but keeps it and its controls in the table. It accepts
// any window, not only dialogs.
extern "C" BOOL EndDialog(HWND dialog, INT_PTR result)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<Window> window = FindLockedOrFail(dialog);
    if (!window)
        return FALSE;
    // The dialog is hidden and kept; DestroyWindow ends it.
    window->style &= ~static_cast<DWORD>(WS_VISIBLE);
    window->dialogResult = result;
    return TRUE;
}

// Three phases. Under the lock, it collects the subtree and flags each window destroying, so
// repeat calls fail, even from a WM_DESTROY handler. Without the lock, it sends WM_DESTROY to each
// while all are still findable. Under the lock again, it unlinks the root and erases every window,
// gathering template fonts to delete after the lock is dropped.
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

// Searches direct children in creation order and returns the first matching id, so a later control
// with a duplicate id is never returned.
extern "C" HWND GetDlgItem(HWND dialog, int id)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<Window> window = FindLockedOrFail(dialog);
    if (!window)
        return nullptr;
    for (HWND child : window->children) {
        std::shared_ptr<Window> control = FindLocked(child);
        if (control && control->id == id)
            return child;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

extern "C" LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam,
                                       LPARAM lParam)
{
    // GetDlgItem takes and releases the lock itself, so Dispatch runs without it. A miss returns 0
    // and keeps GetDlgItem's last error.
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? Dispatch(control, message, wParam, lParam) : 0;
}

extern "C" int GetDlgCtrlID(HWND handle)
{
    std::shared_ptr<Window> window = FindOrFail(handle);
    return window && (window->style & WS_CHILD) != 0 ? window->id : 0;
}

extern "C" HWND GetParent(HWND handle)
{
    std::shared_ptr<Window> window = FindOrFail(handle);
    return window ? window->parent : nullptr;
}

// GW_CHILD gives the first child, and GW_OWNER is always null. With siblings A, B, C, GW_HWNDNEXT
// of B is C, GW_HWNDNEXT of C is null, and GW_HWNDPREV of A is null.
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
    int copied = std::min(static_cast<int>(name.size()), maxCount - 1);
    name.copy(className, static_cast<size_t>(copied));
    className[copied] = '\0';
    return copied;
}

// Returns the old value. Since 0 is also the failure result, only the last error, which is set on
// failure alone, tells them apart. GWLP_HINSTANCE is readable but not writable.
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

extern "C" BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint)
{
    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<Window> window = FindLockedOrFail(handle);
    if (!window)
        return FALSE;
    // Children keep their parent-relative rects and so move with this window on screen.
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
    // Adds each ancestor's left and top: a control at 10, 20, 110, 45 in a top-level dialog at
    // 100, 50 ends at 110, 70, 210, 95.
    for (std::shared_ptr<Window> at = FindLocked(window->parent); at; at = FindLocked(at->parent)) {
        rect->left += at->rect.left;
        rect->right += at->rect.left;
        rect->top += at->rect.top;
        rect->bottom += at->rect.top;
    }
    return TRUE;
}

}  // namespace

// The whole window is its client area, so the rect is moved to the origin: 10, 20, 110, 45 becomes
// 0, 0, 100, 25.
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
    // With from at 110, 70 on screen and to at 100, 50, dx is 10 and dy is 20, added to each
    // point; a null handle counts as the screen at 0, 0. The return holds dx in its low word and
    // dy in its high word, 16 bits each.
    const LONG dx = fromRect.left - toRect.left;
    const LONG dy = fromRect.top - toRect.top;
    for (UINT i = 0; points != nullptr && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>(MAKELPARAM(dx, dy));
}

// The rectangle argument is ignored and the whole window invalidated. erase FALSE does not cancel
// an erase already pending.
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

// Returns TRUE whenever the handle is known, painted or not. The lock is dropped before WM_PAINT
// because the procedure and BeginPaint must run without it.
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

// Clears invalid and erase under the lock before any drawing, so an invalidation made during
// WM_ERASEBKGND or the paint itself stays pending. rcPaint is always the whole client area. fErase
// is TRUE only when an erase was pending and the WM_ERASEBKGND handler returned 0.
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

// Releases only the DC from BeginPaint; validation already happened there. A null paint fails
// without setting a last error.
extern "C" BOOL EndPaint(HWND handle, const PAINTSTRUCT* paint)
{
    if (paint == nullptr)
        return FALSE;
    ReleaseDC(handle, paint->hdc);
    return TRUE;
}

extern "C" DWORD PlatformLiveWindowCount(void)
{
    std::lock_guard<std::mutex> hold(UserLock());
    return static_cast<DWORD>(Windows().size());
}
