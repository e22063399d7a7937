// The host's text conversions, one per direction: the plug-ins' UTF-16 and the system's
// wide characters to UTF-8, UTF-8 to wide characters, and UTF-8 paths for std::filesystem.
// The host holds all its text as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace riplhost {

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, uint32_t codePoint);

// UTF-16 text (null-terminated) as UTF-8. A lone surrogate is written as its own three
// bytes: the plug-ins' texts are shown as they are, never refused.
std::string Utf16ToUtf8(const char16_t* text);

// The system's wide text as UTF-8: UTF-16 where wchar_t has 16 bits (Windows), one code
// point per wchar_t elsewhere. Lone surrogates as in Utf16ToUtf8.
std::string WideToUtf8(const std::wstring& text);

// UTF-8 to the platform's wide characters; false for invalid UTF-8 (overlong forms,
// surrogates, values past U+10FFFF, cut sequences).
bool Utf8ToWide(const std::string& text, std::wstring& wide);

// The UTF-16 units of valid UTF-8 text.
size_t Utf16Length(const std::string& text);

// The offset of the first byte of text that is not part of valid UTF-8 (as Utf8ToWide
// judges it), or npos when all of it is valid.
size_t FirstInvalidUtf8(const std::string& text);

// Text given by the user, as a message repeats it: cut at a character boundary after at
// most MaxEchoedBytes bytes, with "..." where it was cut.
inline constexpr size_t MaxEchoedBytes = 64;
std::string Abridged(const std::string& text);

// Paths held as UTF-8 text, whatever the system's own narrow character set (on Windows it
// is not UTF-8, and std::filesystem would read the bytes in it).
std::filesystem::path PathOf(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);

}  // namespace riplhost
