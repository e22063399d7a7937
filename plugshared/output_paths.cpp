#include "output_paths.h"

#include <cwchar>

#include "win32/win32.h"

namespace {

// Code units a character takes in UTF-16, whatever the width of wchar_t here (a two-byte
// wchar_t is UTF-16 itself).
template <typename WideChar>
std::size_t Utf16Units(WideChar c)
{
    if constexpr (sizeof(WideChar) > 2)
        return static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
    else
        return 1;
}

// Room for an extension such as ".m4a" and its terminator.
constexpr std::size_t ExtensionCapacity = 16;

// The driver record's UTF-16 extension as a wide text. Extensions are ASCII: anything else,
// or one too long, is refused.
bool WidenExtension(const char16_t* extension, wchar_t (&wide)[ExtensionCapacity])
{
    if (!extension)
        return false;
    std::size_t length = 0;
    for (; extension[length]; ++length) {
        if (length + 1 >= ExtensionCapacity || extension[length] > 0x7F)
            return false;
        wide[length] = static_cast<wchar_t>(extension[length]);
    }
    wide[length] = L'\0';
    return true;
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

bool PrepareOutput(wchar_t (&temporary)[OutputPathCapacity], wchar_t (&final)[OutputPathCapacity],
                   const wchar_t* base, const char16_t* extension)
{
    temporary[0] = L'\0';
    final[0] = L'\0';
    wchar_t wideExtension[ExtensionCapacity];
    if (!base || !WidenExtension(extension, wideExtension) ||
        !FormOutputPath(final, base, wideExtension))
        return false;
    if (!FormOutputPath(temporary, final, L".tmp")) {
        final[0] = L'\0';
        return false;
    }
    CreateParentDirectories(final);
    return true;
}

std::vector<std::wstring> ParentFolders(const wchar_t* path)
{
    std::vector<std::wstring> folders;
    if (!path)
        return folders;
    const std::size_t length = std::wcslen(path);
    const std::size_t root = PlatformPathRootLength(path);
    const wchar_t separator = PlatformPathSeparator();
    for (std::size_t i = root; i < length; ++i) {
        // A separator right after another ends no folder of its own.
        if (path[i] == separator && i > 0 && path[i - 1] != separator)
            folders.emplace_back(path, i);
    }
    return folders;
}

void CreateParentDirectories(const wchar_t* path)
{
    for (const std::wstring& folder : ParentFolders(path)) {
        // A folder whose name does not fit the name buffer is no folder the encode could use.
        if (folder.size() >= OutputPathCapacity)
            return;
        // Result ignored: a folder that exists already answers false, and one that could not
        // be made shows as the output file's creation failing, which the host is told.
        CreateDirectoryW(folder.c_str(), nullptr);
    }
}
