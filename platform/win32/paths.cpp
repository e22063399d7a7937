#include "win32/win32.h"

#include <cwchar>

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

static_assert(sizeof(wchar_t) == 4, "wide characters here are UTF-32 code points");

std::string PlatformPathToUtf8(const wchar_t* path)
{
    std::string utf8;
    if (path == nullptr)
        return utf8;
    for (const wchar_t* at = path; *at != L'\0'; ++at) {
        const uint32_t c = static_cast<uint32_t>(*at);
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Surrogates are halves of UTF-16 pairs, never characters of their own.
            if (c >= 0xD800 && c <= 0xDFFF)
                return std::string();
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            return std::string();
        }
    }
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
