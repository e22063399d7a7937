#include "output_paths.h"

#include <cwchar>

#include "win32/win32.h"

namespace {

// Code units a character takes in UTF-16, whatever the width of wchar_t here.
std::size_t Utf16Units(wchar_t c)
{
    return (sizeof(wchar_t) > 2 && static_cast<uint32_t>(c) > 0xFFFF) ? 2 : 1;
}

}  // namespace

bool FormOutputPath(wchar_t (&dest)[OutputPathCapacity], const wchar_t* base, const wchar_t* suffix)
{
    dest[0] = L'\0';
    std::size_t units = 0;
    std::size_t length = 0;
    for (const wchar_t* part : {base, suffix}) {
        for (const wchar_t* c = part; *c; ++c) {
            units += Utf16Units(*c);
            if (units >= OutputPathCapacity) {
                dest[0] = L'\0';
                return false;
            }
            dest[length++] = *c;
        }
    }
    dest[length] = L'\0';
    return true;
}

void CreateParentDirectories(const wchar_t* path)
{
    const std::size_t length = std::wcslen(path);
    if (length < 3)
        return;
    const wchar_t separator = PlatformPathSeparator();
    wchar_t prefix[OutputPathCapacity + 1];
    for (std::size_t i = 3; i < length; ++i) {
        if (path[i] != separator)
            continue;
        // A prefix that does not fit the name buffer is no folder the encode could use.
        if (i >= OutputPathCapacity)
            return;
        std::wmemcpy(prefix, path, i);
        prefix[i] = L'\0';
        CreateDirectoryW(prefix, nullptr);
    }
}
