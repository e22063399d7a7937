// The dialog manager: dialogs made from their templates, their procedures, and their
// controls found by id.
#include <vector>

#include "win32/dialog_template.h"
#include "win32/resource_image.h"
#include "win32/window_table.h"

namespace win32layer {
namespace {

// Template controls name their class by text or by the predefined atoms.
bool KindOfTemplateClass(const TemplateField& windowClass, WindowKind& kind)
{
    // Two ordinals map to fixed kinds; any other ordinal is refused, and a text class is looked up
    // by its name.
    if (windowClass.ordinal == 0x0085) {
        kind = WindowKind::ComboBox;
        return true;
    }
    if (windowClass.ordinal == 0x0082) {
        kind = WindowKind::Plain;
        return true;
    }
    return windowClass.ordinal < 0 && KindOfClassName(windowClass.text, kind);
}

}  // namespace

// Each message goes to the dialog's procedure first; a zero answer, or no procedure at all, sends
// it on to DefaultMessage, and any nonzero answer stops it there.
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

}  // namespace win32layer

using namespace win32layer;

extern "C" HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent,
                                   DLGPROC dialogProc, LPARAM initParam)
{
    // When ShouldFail reports this call name, creation fails with ERROR_NOT_ENOUGH_MEMORY before
    // anything is made.
    if (ShouldFail("CreateDialogParamA")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const ResourceEntry* resource = FindResourceEntry(instance, templateName, RT_DIALOG);
    // A missing resource returns null without setting an error here.
    if (resource == nullptr)
        return nullptr;
    DialogTemplate dialogTemplate;
    if (!ParseDialogTemplate(resource->data, resource->size, dialogTemplate)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Dialogs of registered classes and controls of other classes are not made here.
    std::vector<WindowKind> controlKinds;
    // The dialog itself must name no class: an absent class field parses as an empty text with
    // ordinal -1.
    bool classesKnown =
        dialogTemplate.windowClass.ordinal < 0 && dialogTemplate.windowClass.text.empty();
    for (const DialogItemTemplate& item : dialogTemplate.items) {
        WindowKind kind = WindowKind::Plain;
        // After the first unknown class, later items are not checked, but every item still gets an
        // entry, so controlKinds stays index-aligned with items.
        classesKnown = classesKnown && KindOfTemplateClass(item.windowClass, kind);
        controlKinds.push_back(kind);
    }
    if (!classesKnown) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }

    // Dialog units become pixels: x and widths scale by baseX/4, y and heights by baseY/8; with a
    // font, 8 units across give 14 pixels and 16 units down give 30.
    const int baseX = dialogTemplate.hasFont ? 7 : 8;
    const int baseY = dialogTemplate.hasFont ? 15 : 16;
    auto pixelRect = [baseX, baseY](int x, int y, int cx, int cy) {
        return RectOf(MulDiv(x, baseX, 4), MulDiv(y, baseY, 8), MulDiv(cx, baseX, 4),
                      MulDiv(cy, baseY, 8));
    };
    HFONT font = nullptr;
    if (dialogTemplate.hasFont) {
        // The font is made before the lock is taken because CreateTemplateFont takes the same lock
        // itself, and a std::mutex cannot be locked twice by one thread.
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
            // Unlocked first for the same reason: DeleteObject takes the user lock itself.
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
        // Each control becomes a child of the dialog with WS_CHILD forced on and the item's id
        // kept, which GetDlgItem later searches for.
        for (size_t i = 0; i < dialogTemplate.items.size(); ++i) {
            const DialogItemTemplate& item = dialogTemplate.items[i];
            controls.push_back(NewWindowLocked(controlKinds[i], dialog, item.style | WS_CHILD,
                                               item.exStyle,
                                               pixelRect(item.x, item.y, item.cx, item.cy),
                                               static_cast<int>(item.id))
                                   ->handle);
        }
    }
    // The messages go out only after the creation block has released the lock, as message handlers
    // such as ComboBoxMessage take the user lock themselves.
    if (font != nullptr) {
        Dispatch(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        for (HWND control : controls)
            Dispatch(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // The first tab stop is offered the focus.
    HWND focus = nullptr;
    // Items and controls share indices, so the template style of item i says whether control i is
    // a tab stop; with none, WM_INITDIALOG gets a null focus.
    for (size_t i = 0; i < controls.size() && focus == nullptr; ++i)
        if ((dialogTemplate.items[i].style & WS_TABSTOP) != 0)
            focus = controls[i];
    Dispatch(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), initParam);

    std::lock_guard<std::mutex> hold(UserLock());
    std::shared_ptr<Window> window = FindLocked(dialog);
    if (!window)
        return nullptr;  // destroyed by its own initialisation
    // Visibility from the template is applied only now, with the window marked for a full repaint
    // including erase.
    if ((dialogTemplate.style & WS_VISIBLE) != 0) {
        window->style |= WS_VISIBLE;
        window->invalid = window->erase = true;
    }
    return dialog;
}

// The result is kept in dialogResult; a handle that cannot be found returns FALSE.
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

// Searches only the dialog's direct children, in their order, and returns the first whose id
// matches; children that no longer resolve are skipped.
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
    // A missing control gives 0, with the error GetDlgItem set.
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? Dispatch(control, message, wParam, lParam) : 0;
}

extern "C" int GetDlgCtrlID(HWND handle)
{
    std::shared_ptr<Window> window = FindOrFail(handle);
    // Windows without WS_CHILD answer 0 whatever id they hold, as does a handle that cannot be
    // found.
    return window && (window->style & WS_CHILD) != 0 ? window->id : 0;
}
