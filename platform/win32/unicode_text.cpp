/*
 * Converts terminated texts between UTF-8, UTF-32 (wchar_t) and UTF-16 by decoding one code point
 * at a time and re-encoding it. Each Decode overload reads one code point, moves its pointer past
 * it and answers Invalid for anything that is no Unicode scalar value. Each Encode overload
 * appends that point's code units. Convert joins the two and empties the output at the first
 * invalid point.
 */
#include "win32/unicode_text.h"

#include <cstdint>

namespace win32layer {
namespace {

static_assert(sizeof(wchar_t) == 4, "wide characters here are UTF-32 code points");

// What Decode answers for a sequence that is no valid code point.
constexpr char32_t Invalid = 0xFFFFFFFF;

bool IsScalarValue(char32_t value)
{
    // Surrogates are halves of UTF-16 pairs, never characters of their own.
    return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// The code point that text starts with; text moves past it.
char32_t Decode(const char*& text)
{
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    char32_t value;
    int more;
    // The lead byte gives both the count of continuation bytes to follow and the low bits it
    // carries itself: 0xC3 gives one more byte with value 3.
    if (*at < 0x80) {
        value = *at;
        more = 0;
    } else if ((*at & 0xE0) == 0xC0) {
        value = *at & 0x1F;
        more = 1;
    } else if ((*at & 0xF0) == 0xE0) {
        value = *at & 0x0F;
        more = 2;
    } else if ((*at & 0xF8) == 0xF0) {
        value = *at & 0x07;
        more = 3;
    } else {
        return Invalid;
    }
    ++at;
    for (int i = 0; i < more; ++i, ++at) {
        // The terminator is no continuation byte either, so a cut sequence stops here.
        if ((*at & 0xC0) != 0x80)
            return Invalid;
        // Each continuation byte adds six bits: for 0xC3 0xA9, (3 << 6) | 0x29 = 0xE9.
        value = (value << 6) | (*at & 0x3F);
    }
    // Overlong forms are refused: 0xC0 0x80 decodes to 0 in two bytes, below the two-byte minimum
    // of 0x80.
    static constexpr char32_t Smallest[] = {0, 0x80, 0x800, 0x10000};
    if (value < Smallest[more] || !IsScalarValue(value))
        return Invalid;
    text = reinterpret_cast<const char*>(at);
    return value;
}

char32_t Decode(const wchar_t*& text)
{
    // Going through uint32_t turns a negative wchar_t into a value above U+10FFFF, which
    // IsScalarValue then refuses.
    const auto value = static_cast<char32_t>(static_cast<uint32_t>(*text++));
    return IsScalarValue(value) ? value : Invalid;
}

void Encode(char32_t value, std::u16string& out)
{
    if (value < 0x10000) {
        out.push_back(static_cast<char16_t>(value));
        return;
    }
    // Surrogate pair: for U+1F600 the offset 0xF600 splits into 0x3D (high ten bits) and 0x200
    // (low ten), giving 0xD83D 0xDE00.
    value -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
}

void Encode(char32_t value, std::string& out)
{
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

template <typename In, typename Out>
bool Convert(const In* text, Out& out)
{
    out.clear();
    if (text == nullptr)
        return true;
    while (*text != 0) {
        const char32_t value = Decode(text);
        // The output is emptied so that a half-built conversion never reaches the caller.
        if (value == Invalid) {
            out.clear();
            return false;
        }
        Encode(value, out);
    }
    return true;
}

}  // namespace

bool ConvertText(const char* text, std::u16string& out)
{
    return Convert(text, out);
}

bool ConvertText(const wchar_t* text, std::u16string& out)
{
    return Convert(text, out);
}

bool ConvertText(const wchar_t* text, std::string& out)
{
    return Convert(text, out);
}

}  // namespace win32layer
