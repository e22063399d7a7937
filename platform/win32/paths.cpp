#include "win32/win32.h"

#include <cwchar>

#ifndef _WIN32
#include "win32/unicode_text.h"
#endif

#ifdef _WIN32

std::string PlatformPathToUtf8(const wchar_t* path)
{
    if (path == nullptr || path[0] == L'\0')
        return std::string();
    // WC_ERR_INVALID_CHARS: a lone surrogate fails instead of becoming U+FFFD, so two
    // different wide names never meet in one UTF-8 name.
    int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string utf8(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, utf8.data(), size, nullptr,
                            nullptr) != size)
        return std::string();
    utf8.resize(static_cast<size_t>(size - 1));
    return utf8;
}

wchar_t PlatformPathSeparator()
{
    return L'\\';
}

std::size_t PlatformPathRootLength(const wchar_t* path)
{
    const std::size_t length = path ? wcslen(path) : 0;
    return length < 3 ? length : 3;
}

#else

std::string PlatformPathToUtf8(const wchar_t* path)
{
    // A path that is not valid text gives no name rather than a near one.
    std::string utf8;
    win32layer::ConvertText(path, utf8);
    return utf8;
}

wchar_t PlatformPathSeparator()
{
    return L'/';
}

std::size_t PlatformPathRootLength(const wchar_t* path)
{
    std::size_t length = 0;
    while (path && path[length] == L'/')
        ++length;
    return length;
}

#endif
