/*
 * Opens a plug-in's settings panel inside a plain host window and works it from outside. It finds
 * the drop-down lists among the dialog's children and reads their texts. It picks an entry by
 * selecting it and then sending the change notice that a user's click would send. The constructor
 * opens the panel, and the destructor closes it and destroys the host window, so lists, pick and
 * record work only while the object lives. Each query walks the window tree again, so its results
 * show any changes the panel made after a pick.
 */
#include "settings_panel.h"

#include <algorithm>

#include "text_conversion.h"

namespace riplhost {
namespace {

bool IsComboBox(HWND window)
{
    // Class names are compared without regard to case, so "ComboBox" and "COMBOBOX" both count; a
    // name longer than the buffer is cut and cannot match.
    char className[32] = {};
    GetClassNameA(window, className, int(sizeof className));
    std::string name = className;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return name == "COMBOBOX";
}

PanelList ReadList(HWND list)
{
    PanelList result;
    result.controlId = GetDlgCtrlID(list);
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, WPARAM(i), 0);
        // An entry whose length query fails is left out.
        if (length < 0)
            continue;
        // One extra slot holds the terminating null the list writes; the resize below drops it.
        std::wstring text(size_t(length) + 1, L'\0');
        SendMessageW(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(size_t(length));
        result.entries.push_back(WideToUtf8(text));
    }
    const LRESULT selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
    result.selected = selected == CB_ERR ? -1 : int(selected);
    return result;
}

}  // namespace

SettingsPanel::SettingsPanel(EncoderPlugin& plugin, int mode, const std::vector<uint32_t>* stored,
                             int dpi)
    : plugin_(plugin), mode_(mode)
{
    // As the desktop host does, it learns the record's size before it opens the panel.
    recordSize_ = plugin_.formatSize(mode_);
    // The host's own window, which the panel fills; a plain window is enough.
    parent_ = CreateWindowExW(0, L"STATIC", L"riplhost settings", WS_VISIBLE, 0, 0, 640, 200,
                              nullptr, nullptr, nullptr, nullptr);
    const HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // The plug-in gets a pointer into this local copy rather than into the caller's vector.
    std::vector<uint32_t> copy;
    if (stored)
        copy = *stored;
    plugin_.openConfig(mode_, parent_, &panel_, stored ? copy.data() : nullptr, font, dpi);
}

SettingsPanel::~SettingsPanel()
{
    plugin_.closeConfig(mode_, panel_);
    if (parent_)
        DestroyWindow(parent_);
}

std::vector<HWND> SettingsPanel::listWindows() const
{
    std::vector<HWND> lists;
    if (!parent_)
        return lists;
    // The search goes two levels down: the panel's dialogs are children of parent_, and the lists
    // are children of those dialogs.
    for (HWND dialog = GetWindow(parent_, GW_CHILD); dialog;
         dialog = GetWindow(dialog, GW_HWNDNEXT))
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (IsComboBox(child))
                lists.push_back(child);
    // As the user sees them: left to right.
    std::stable_sort(lists.begin(), lists.end(), [](HWND a, HWND b) {
        // stable_sort keeps window order for lists that share a left edge.
        RECT ra{}, rb{};
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.left < rb.left;
    });
    return lists;
}

std::vector<PanelList> SettingsPanel::lists() const
{
    std::vector<PanelList> result;
    for (HWND list : listWindows())
        result.push_back(ReadList(list));
    return result;
}

bool SettingsPanel::pick(const std::string& text, std::string& error)
{
    // The first list from the left that holds the exact text wins; later lists with the same text
    // are left alone.
    for (HWND list : listWindows()) {
        const PanelList contents = ReadList(list);
        const auto found = std::find(contents.entries.begin(), contents.entries.end(), text);
        if (found == contents.entries.end())
            continue;
        // Setting the selection alone sends no notice, so the WM_COMMAND below is what lets the
        // panel react.
        SendMessageW(list, CB_SETCURSEL, WPARAM(found - contents.entries.begin()), 0);
        // What the list sends its dialog when the user picks an entry.
        SendMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(contents.controlId, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
        return true;
    }
    // On failure all lists are read again, so the message names every entry offered.
    const auto all = lists();
    error = "the settings panel has no entry of that text; it offers " +
            (all.empty() ? std::string("nothing (the panel has no lists)") : DescribeEntries(all));
    return false;
}

std::vector<uint32_t> SettingsPanel::record()
{
    // Rounds the byte size up to whole words and fills them with zeros: 20 bytes give 5 words, and
    // 21 give 6.
    std::vector<uint32_t> words((recordSize_ + 3) / 4, 0);
    plugin_.getFormat(mode_, panel_, words.data());
    return words;
}

std::string DescribeEntries(const std::vector<PanelList>& lists)
{
    std::string text;
    for (const auto& list : lists) {
        for (size_t i = 0; i < list.entries.size(); ++i) {
            // Each entry is quoted, the entries of all lists are joined with ", ", and each list's
            // selected entry is marked.
            text += (text.empty() ? "\"" : ", \"") + list.entries[i] + "\"";
            if (int(i) == list.selected)
                text += " (selected)";
        }
    }
    return text;
}

}  // namespace riplhost
