/*
 * Converts text between UTF-16 code units, the platform's wchar_t, UTF-8 and filesystem paths.
 * DecodeUtf8 is the single validator behind both Utf8ToWide and FirstInvalidUtf8, so the two agree
 * on which bytes are invalid. The UTF-16 direction never refuses input: AppendUtf8 encodes an
 * unpaired surrogate as it is. Abridged and Utf16Length look at UTF-8 bytes directly, without
 * decoding.
 */
#include "text_conversion.h"

namespace riplhost {
namespace {

bool IsLeadSurrogate(uint32_t c)
{
    return c >= 0xD800 && c < 0xDC00;
}
bool IsTrailSurrogate(uint32_t c)
{
    return c >= 0xDC00 && c < 0xE000;
}

// Code units of UTF-16 text to UTF-8, pairs joined; text ends at its first zero unit.
template <typename Unit>
std::string Utf16UnitsToUtf8(const Unit* text, size_t length)
{
    std::string out;
    // Stops at length or at the first zero unit, whichever comes first.
    for (size_t i = 0; i < length && text[i]; ++i) {
        uint32_t c = uint32_t(text[i]);
        if (IsLeadSurrogate(c) && i + 1 < length && IsTrailSurrogate(uint32_t(text[i + 1]))) {
            // A lead unit followed by a trail unit is joined: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600. An unpaired surrogate is passed on unchanged.
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// The code point of the UTF-8 sequence at text[i] and its length in bytes; 0 when the
// bytes there are no valid sequence (overlong forms, surrogates, values past U+10FFFF, cut
// sequences).
size_t DecodeUtf8(const std::string& text, size_t i, uint32_t& cp)
{
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F;
        extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F;
        extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07;
        extra = 3;
    } else {
        return 0;
    }
    // Every continuation byte must lie inside the text: a two-byte lead at the last index gives i
    // + 1 >= size and is refused.
    if (i + extra >= text.size())
        return 0;
    for (size_t k = 1; k <= extra; ++k) {
        const auto d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms are caught by comparing against the smallest value each length may carry: C0
    // 80 decodes to 0 with one extra byte and is refused.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000) || (extra == 1 && cp < 0x80) ||
        (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000))
        return 0;
    return extra + 1;
}

}  // namespace

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string Utf16ToUtf8(const char16_t* text)
{
    if (!text)
        return {};
    return Utf16UnitsToUtf8(text, std::char_traits<char16_t>::length(text));
}

std::string WideToUtf8(const std::wstring& text)
{
    // With a 16-bit wchar_t the text is UTF-16 and pairs are joined; otherwise each unit is taken
    // as one code point.
    if constexpr (sizeof(wchar_t) == 2) {
        return Utf16UnitsToUtf8(text.data(), text.size());
    } else {
        std::string out;
        for (wchar_t w : text)
            AppendUtf8(out, uint32_t(w));
        return out;
    }
}

bool Utf8ToWide(const std::string& text, std::wstring& wide)
{
    // Cleared first, so on false the output holds only the part converted before the invalid byte.
    wide.clear();
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t length = DecodeUtf8(text, i, cp);
        if (length == 0)
            return false;
        if constexpr (sizeof(wchar_t) == 2) {
            // Above U+FFFF a 16-bit wchar_t needs a pair: 0x1F600 - 0x10000 = 0xF600, which gives
            // 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                wide += wchar_t(0xD800 + (cp >> 10));
                wide += wchar_t(0xDC00 + (cp & 0x3FF));
            } else {
                wide += wchar_t(cp);
            }
        } else {
            wide += wchar_t(cp);
        }
        i += length;
    }
    return true;
}

size_t FirstInvalidUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t length = DecodeUtf8(text, i, cp);
        if (length == 0)
            return i;
        i += length;
    }
    return std::string::npos;
}

std::string Abridged(const std::string& text)
{
    if (text.size() <= MaxEchoedBytes)
        return text;
    size_t cut = MaxEchoedBytes;
    // Back to the start of the character the cut would split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "...";
}

size_t Utf16Length(const std::string& text)
{
    size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A lead byte starts one unit; a four-byte sequence is a surrogate pair.
        if ((byte & 0xC0) != 0x80)
            ++units;
        // Each lead byte starts one unit, and a four-byte lead adds a second one for the surrogate
        // pair: é counts 1, a four-byte emoji counts 2.
        if ((byte & 0xF8) == 0xF0)
            ++units;
    }
    return units;
}

std::filesystem::path PathOf(const std::string& utf8)
{
    // Building the path from a u8string makes std::filesystem read the bytes as UTF-8, not in the
    // system's narrow character set.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace riplhost
