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

#include "win32/native_names.h"

static_assert(sizeof(wchar_t) == 4, "wide characters here are UTF-32 code points");

namespace {

// Hands the UTF-8 bytes of path to put, which answers false when it has no room; false
// when the path is not valid text or put had no room.
template <typename Put>
bool EncodeUtf8(const wchar_t* path, Put&& put)
{
    for (const wchar_t* at = path; *at != L'\0'; ++at) {
        const uint32_t c = static_cast<uint32_t>(*at);
        bool stored;
        if (c < 0x80) {
            stored = put(c);
        } else if (c < 0x800) {
            stored = put(0xC0 | (c >> 6)) && put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Surrogates are halves of UTF-16 pairs, never characters of their own.
            if (c >= 0xD800 && c <= 0xDFFF)
                return false;
            stored =
                put(0xE0 | (c >> 12)) && put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            stored = put(0xF0 | (c >> 18)) && put(0x80 | ((c >> 12) & 0x3F)) &&
                     put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
        } else {
            return false;
        }
        if (!stored)
            return false;
    }
    return true;
}

}  // namespace

std::string PlatformPathToUtf8(const wchar_t* path)
{
    std::string utf8;
    if (path == nullptr)
        return utf8;
    const bool valid = EncodeUtf8(path, [&utf8](uint32_t byte) {
        utf8 += static_cast<char>(byte);
        return true;
    });
    return valid ? utf8 : std::string();
}

namespace win32layer {

NativeName NativeNameOf(const wchar_t* path, char (&name)[NativeNameCapacity])
{
    std::size_t length = 0;
    bool full = false;
    const bool valid = EncodeUtf8(path, [&](uint32_t byte) {
        full = length + 1 >= NativeNameCapacity;
        if (full)
            return false;
        name[length++] = static_cast<char>(byte);
        return true;
    });
    name[length] = '\0';
    if (full)
        return NativeName::TooLong;
    return valid && length > 0 ? NativeName::Made : NativeName::Invalid;
}

}  // namespace win32layer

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
