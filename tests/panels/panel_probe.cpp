/*
 * Carries out the host-side probes the panel tests use. A plain STATIC window stands in for the
 * host, and the panel's dialog is found as that window's first child. Drop-down lists are read and
 * picked by sending combo-box messages to the dialog, and windows are measured relative to their
 * parent. An extended dialog template is parsed from a module's resources through a bounds-checked
 * little-endian Reader. Live-object counts and the failure switch are passed straight to the
 * platform layer, and a FailingFunction arms the switch on construction and clears it on
 * destruction.
 */
#include "panel_probe.h"

#include <cstring>

namespace paneltest {

std::string ListState::selectedText() const
{
    // Answers "" both for -1 and for an index past the entries that were read.
    return selected >= 0 && size_t(selected) < entries.size() ? entries[size_t(selected)] : "";
}

HWND CreateHostWindow()
{
    // Has no parent and no module: a visible top-level 800 by 600 window.
    return CreateWindowExW(0, L"STATIC", L"host", WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                           nullptr, nullptr);
}

HWND DestroyedWindow()
{
    HWND window = CreateHostWindow();
    // The handle is returned after destruction, so it names no live window and the system refuses
    // it as a parent.
    DestroyWindow(window);
    return window;
}

HWND PanelDialog(HWND hostWindow)
{
    // GW_CHILD yields the top child in z-order; a host holding only the panel yields the dialog.
    return GetWindow(hostWindow, GW_CHILD);
}

ListState ReadList(HWND dialog, int listId)
{
    ListState state;
    // When the count is CB_ERR (-1), the loop does not run and the list reads as empty.
    const LRESULT count = SendDlgItemMessageW(dialog, listId, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendDlgItemMessageW(dialog, listId, CB_GETLBTEXTLEN, WPARAM(i), 0);
        // One extra unit holds the terminating null that CB_GETLBTEXT writes; a negative length
        // becomes an empty entry.
        std::wstring text(size_t(length < 0 ? 0 : length) + 1, L'\0');
        SendDlgItemMessageW(dialog, listId, CB_GETLBTEXT, WPARAM(i), LPARAM(text.data()));
        text.resize(size_t(length < 0 ? 0 : length));
        std::string ascii;
        // Units of 0x80 and above become '?', so expected texts must be plain ASCII to match.
        for (wchar_t c : text)
            ascii += c < 0x80 ? char(c) : '?';
        state.entries.push_back(ascii);
    }
    const LRESULT selected = SendDlgItemMessageW(dialog, listId, CB_GETCURSEL, 0, 0);
    state.selected = selected == CB_ERR ? -1 : int(selected);
    return state;
}

bool PickEntry(HWND dialog, int listId, const std::string& text)
{
    const ListState state = ReadList(dialog, listId);
    for (size_t i = 0; i < state.entries.size(); ++i) {
        if (state.entries[i] != text)
            continue;
        // CB_SETCURSEL alone sends no CBN_SELCHANGE, so the notification is sent to the dialog
        // next.
        SendDlgItemMessageW(dialog, listId, CB_SETCURSEL, WPARAM(i), 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(listId, CBN_SELCHANGE),
                     LPARAM(GetDlgItem(dialog, listId)));
        // Only the first entry with the text is picked.
        return true;
    }
    return false;
}

Placement PlacementOf(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    // Converts both screen corners into the parent's client coordinates: a list at screen y 52 in
    // a dialog whose client top is at 50 gets y 2.
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

HMODULE ModuleOfWindow(HWND window)
{
    return reinterpret_cast<HMODULE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
}

void Repaint(HWND window)
{
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
}

Rgb PixelAt(HWND window, int x, int y)
{
    HDC dc = GetDC(window);
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

namespace {

// Any read past the end sets ok to false and moves the cursor to the end, so every later read also
// fails and answers 0.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) { }
    bool ok() const { return ok_; }
    uint16_t word()
    {
        if (at_ + 2 > size_)
            return fail();
        // Little-endian: bytes 0x34 then 0x12 give 0x1234.
        uint16_t v = uint16_t(data_[at_] | data_[at_ + 1] << 8);
        at_ += 2;
        return v;
    }
    uint32_t dword()
    {
        // Reading the low word into its own variable fixes the order of the two reads.
        const uint32_t low = word();
        return low | uint32_t(word()) << 16;
    }
    uint8_t byte()
    {
        if (at_ + 1 > size_)
            return uint8_t(fail());
        return data_[at_++];
    }
    std::u16string text()
    {
        std::u16string s;
        // Stops at the null unit, or at a failed read when no terminator comes before the end.
        for (char16_t c = char16_t(word()); ok_ && c != 0; c = char16_t(word()))
            s += c;
        return s;
    }
    // An ordinal (0xFFFF then a number) or a text; the ordinal's number goes to atom.
    std::u16string nameOrOrdinal(uint16_t& atom)
    {
        atom = 0;
        const uint16_t first = word();
        if (first == 0xFFFF) {
            atom = word();
            return {};
        }
        if (first == 0)
            return {};
        std::u16string s(1, char16_t(first));
        return s + text();
    }
    // Rounds the offset up to a multiple of four: 13 becomes 16, and 16 stays 16.
    void alignDword() { at_ = (at_ + 3) & ~size_t(3); }
    void skip(size_t n) { at_ += n; }

private:
    uint16_t fail()
    {
        ok_ = false;
        at_ = size_;
        return 0;
    }
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace

bool ReadDialogTemplate(HMODULE module, int dialogId, DialogTemplate& t)
{
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(dialogId), RT_DIALOG);
    if (!resource)
        return false;
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, resource)));
    const DWORD size = SizeofResource(module, resource);
    if (!data)
        return false;
    Reader r(data, size);
    // The fields are read in the order the extended template stores them; a failure anywhere shows
    // only in r.ok() at the end.
    t.version = r.word();
    t.signature = r.word();
    t.helpId = r.dword();
    t.exStyle = r.dword();
    t.style = r.dword();
    t.itemCount = r.word();
    // Position and size are signed dialog units stored as words.
    t.x = int16_t(r.word());
    t.y = int16_t(r.word());
    t.cx = int16_t(r.word());
    t.cy = int16_t(r.word());
    // Ordinal values of the menu and class are read and discarded.
    uint16_t ordinal = 0;
    t.menu = r.nameOrOrdinal(ordinal);
    t.windowClass = r.nameOrOrdinal(ordinal);
    t.title = r.text();
    t.pointSize = r.word();
    t.weight = r.word();
    t.italic = r.byte();
    t.charset = r.byte();
    t.typeface = r.text();
    t.items.clear();
    // Reading items stops at the first failed read, and the function then answers false.
    for (uint16_t i = 0; i < t.itemCount && r.ok(); ++i) {
        r.alignDword();
        TemplateItem item{};
        item.helpId = r.dword();
        item.exStyle = r.dword();
        item.style = r.dword();
        item.x = int16_t(r.word());
        item.y = int16_t(r.word());
        item.cx = int16_t(r.word());
        item.cy = int16_t(r.word());
        item.id = r.dword();
        // A class given by ordinal lands in classAtom, and className stays empty.
        item.className = r.nameOrOrdinal(item.classAtom);
        uint16_t titleOrdinal = 0;
        item.title = r.nameOrOrdinal(titleOrdinal);
        item.extraCount = r.word();
        // Skips the item's creation data, whose length in bytes precedes it.
        r.skip(item.extraCount);
        t.items.push_back(item);
    }
    return r.ok();
}

LiveObjects CountLiveObjects()
{
    return {PlatformLiveWindowCount(), PlatformLiveGdiObjectCount()};
}

FailingFunction::FailingFunction(const char* name, unsigned succeedingCalls)
    : armed_(PlatformFailFunction(name, succeedingCalls) != FALSE)
{
}

FailingFunction::~FailingFunction()
{
    // A null name clears the switch the constructor set.
    PlatformFailFunction(nullptr, 0);
}

}  // namespace paneltest
