// The predefined combo box: its list of texts and the selection, as its messages reach them.
#include <algorithm>
#include <cwctype>
#include <new>

#include "win32/window_table.h"

namespace win32layer {
namespace {

// Orders two texts by comparing them character by character after towlower, so "apple" and "Apple"
// compare equal and neither is less than the other.
bool LessIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
            return std::towlower(static_cast<wint_t>(x)) < std::towlower(static_cast<wint_t>(y));
        });
}

}  // namespace

LRESULT ComboBoxMessage(Window& box, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The whole message runs under the user lock, so the list and selection cannot change between
    // the count taken here and their use below.
    std::unique_lock<std::mutex> hold(UserLock());
    const int count = static_cast<int>(box.entries.size());
    switch (message) {
    case CB_ADDSTRING: {
        if (lParam == 0)
            return CB_ERR;
        try {
            // Copying the text or growing the list can throw bad_alloc, which is answered with
            // CB_ERRSPACE.
            std::wstring text(reinterpret_cast<const wchar_t*>(lParam));
            // Unsorted lists append; sorted ones insert before the first greater entry.
            auto position = box.entries.end();
            // upper_bound keeps equal texts in the order added: a second "Apple" goes after an
            // existing "apple".
            if ((box.style & CBS_SORT) != 0)
                position = std::upper_bound(box.entries.begin(), box.entries.end(), text,
                                            LessIgnoringCase);
            position = box.entries.insert(position, std::move(text));
            int index = static_cast<int>(position - box.entries.begin());
            // Entries at or after the insertion point move down one, so the selected entry stays
            // selected: with [a, c] and c selected at 1, adding b sorted puts it at 1 and the
            // selection becomes 2; no selection (-1) is never moved.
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
        // The length in characters, without the terminator.
        return static_cast<LRESULT>(box.entries[static_cast<size_t>(index)].size());
    }
    case CB_GETLBTEXT: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= count || lParam == 0)
            return CB_ERR;
        const std::wstring& text = box.entries[static_cast<size_t>(index)];
        // The caller's buffer must hold the text plus its terminator, CB_GETLBTEXTLEN + 1
        // characters; no buffer size reaches this message.
        std::copy(text.begin(), text.end(), reinterpret_cast<wchar_t*>(lParam));
        reinterpret_cast<wchar_t*>(lParam)[text.size()] = L'\0';
        return static_cast<LRESULT>(text.size());
    }
    default:
        hold.unlock();
        return DefaultMessage(box, message, wParam, lParam);
    }
}

}  // namespace win32layer
