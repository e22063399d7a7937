/*
 * Collects --tag and --cover options into an ordered list of host keys, each holding a number or a
 * text, plus the cover bytes, and turns them into a tag object for an encode. add splits KEY=VALUE
 * and sends the key through several lookups; every accepted path ends in set. set keeps one entry
 * per key. text and number look values up for callers. build writes the defaults first and then
 * every stored value, so a value given on the command line overrides a default.
 */
#include "tag_options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "host_platform.h"
#include "riplbase.h"
#include "text_conversion.h"

namespace riplhost {
namespace {

// Host keys whose value is text. add matches them exactly, case included.
const char* const TextKeys[] = {
    "UTF8_Title",     "UTF8_Artist",  "UTF8_AlbumArtist", "UTF8_Album",
    "UTF8_Category",  "UTF8_Comment", "UTF8_Lyrics",      "UTF8_Year",
    "UTF8_Copyright", "UTF8_URL",     "UTF8_EncodedBy",   "UTF8_Composer",
};
// Host keys whose value is a number, matched exactly. ParseSwitch lets them take yes/no words as
// well as digits.
const char* const NumberKeys[] = {
    "Meta_Enable",  "ID3V1_Enable", "ID3V2_Enable", "ID3V2_Enc",   "Number",
    "Total_Tracks", "Disc",         "Total_Discs",  "Compilation", "Rating",
};

struct Alias {
    const char* name;
    const char* key;
};
// Compared against the key lowercased, so Title, TITLE and title all map to UTF8_Title.
const Alias TextAliases[] = {
    {"title", "UTF8_Title"},
    {"artist", "UTF8_Artist"},
    {"albumartist", "UTF8_AlbumArtist"},
    {"album", "UTF8_Album"},
    {"genre", "UTF8_Category"},
    {"year", "UTF8_Year"},
    {"comment", "UTF8_Comment"},
    {"lyrics", "UTF8_Lyrics"},
    {"composer", "UTF8_Composer"},
    {"copyright", "UTF8_Copyright"},
    {"url", "UTF8_URL"},
    {"encodedby", "UTF8_EncodedBy"},
};

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps bytes above 0x7F out of the negative range that tolower does
    // not accept.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool ParseNumber(const std::string& text, uint32_t& value)
{
    // At most 10 digits, so n cannot overflow 64 bits. "4294967295" passes, "4294967296" fails the
    // range check, and signs, spaces or an empty text are refused.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + uint64_t(c - '0');
    }
    if (n > UINT32_MAX)
        return false;
    value = uint32_t(n);
    return true;
}

// "N" or "N/M".
bool ParsePosition(const std::string& text, uint32_t& number, std::optional<uint32_t>& total)
{
    // Splits at the first slash: "3/12" gives 3 with total 12. "3/" and "3/1/2" fail, because each
    // side must be plain digits.
    const auto slash = text.find('/');
    if (slash == std::string::npos)
        return ParseNumber(text, number);
    uint32_t count = 0;
    if (!ParseNumber(text.substr(0, slash), number) || !ParseNumber(text.substr(slash + 1), count))
        return false;
    // total stays unset for a bare "N", so add sets no total key for it.
    total = count;
    return true;
}

bool ParseSwitch(const std::string& text, uint32_t& value)
{
    const std::string lower = Lower(text);
    if (lower == "yes" || lower == "true" || lower == "on")
        value = 1;
    else if (lower == "no" || lower == "false" || lower == "off")
        value = 0;
    else
        return ParseNumber(text, value);
    return true;
}

}  // namespace

void TagOptions::set(const std::string& key, std::variant<uint32_t, std::string> value)
{
    // Replacing the value in place keeps the key's first position and lets the last value given
    // win: title=a then title=b stores b.
    for (auto& item : values_) {
        if (item.key == key) {
            item.value = std::move(value);
            return;
        }
    }
    values_.push_back({key, std::move(value)});
}

bool TagOptions::add(const std::string& assignment, std::string& error)
{
    const auto equals = assignment.find('=');
    // An empty key ("=x") is refused as well as a missing '='. An empty value ("title=") passes
    // and is stored as empty text.
    if (equals == std::string::npos || equals == 0) {
        error = "--tag needs KEY=VALUE, got '" + Abridged(assignment) + "'";
        return false;
    }
    const std::string name = assignment.substr(0, equals);
    // Everything after the first '=' is the value, so "comment=a=b" stores "a=b".
    const std::string value = assignment.substr(equals + 1);
    const std::string lower = Lower(name);

    // The tag object holds UTF-8 texts, which the plug-ins write as they are.
    auto setText = [&](const char* key) {
        const size_t invalid = FirstInvalidUtf8(value);
        if (invalid != std::string::npos) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X",
                          unsigned(static_cast<unsigned char>(value[invalid])));
            error = "--tag " + name + ": the value is not valid UTF-8 (byte " + byte +
                    " at offset " + std::to_string(invalid) + ")";
            return false;
        }
        set(key, value);
        return true;
    };
    // The first match decides, in this order: exact text keys, then aliases, then exact number
    // keys, then the track/disc and compilation/rating shortcuts.
    for (const char* key : TextKeys)
        if (name == key)
            return setText(key);
    for (const auto& alias : TextAliases)
        if (lower == alias.name)
            return setText(alias.key);
    for (const char* key : NumberKeys) {
        if (name == key) {
            uint32_t number = 0;
            if (!ParseSwitch(value, number)) {
                error = "--tag " + name + " needs a number, got '" + Abridged(value) + "'";
                return false;
            }
            set(key, number);
            return true;
        }
    }
    // Track and disc set the position key and, for N/M, its total key as well: track=3/12 sets
    // Number to 3 and Total_Tracks to 12.
    if (lower == "track" || lower == "disc") {
        uint32_t number = 0;
        std::optional<uint32_t> total;
        if (!ParsePosition(value, number, total)) {
            error = "--tag " + name + " needs N or N/M, got '" + Abridged(value) + "'";
            return false;
        }
        set(lower == "track" ? "Number" : "Disc", number);
        if (total)
            set(lower == "track" ? "Total_Tracks" : "Total_Discs", *total);
        return true;
    }
    if (lower == "compilation" || lower == "rating") {
        uint32_t number = 0;
        // Rating is limited to 0 through 5 here; compilation takes any switch word or number.
        if (!ParseSwitch(value, number) || (lower == "rating" && number > 5)) {
            error = "--tag " + name +
                    (lower == "rating" ? " needs 0 to 5" : " needs yes/no or a number") +
                    ", got '" + Abridged(value) + "'";
            return false;
        }
        set(lower == "compilation" ? "Compilation" : "Rating", number);
        return true;
    }
    error = "unknown tag key '" + Abridged(name) + "'";
    return false;
}

bool TagOptions::setCover(const std::string& path, std::string& error)
{
    uint64_t size = 0;
    std::string why;
    FILE* file = platform::OpenRegularFile(path, size, why);
    if (!file) {
        error = "cannot read cover " + path + ": " + why;
        return false;
    }
    // An empty file and anything over MaxCoverBytes are refused before memory is taken. This bound
    // also keeps the size_t and uint32_t casts exact.
    if (size == 0 || size > MaxCoverBytes) {
        std::fclose(file);
        error = "cover " + path +
                (size == 0 ? std::string(" is empty")
                           : " is too large: " + std::to_string(size) + " bytes, at most " +
                                 std::to_string(MaxCoverBytes));
        return false;
    }
    cover_.resize(size_t(size));
    const bool read = std::fread(cover_.data(), 1, cover_.size(), file) == cover_.size();
    std::fclose(file);
    if (!read) {
        // A short read leaves no partial picture behind.
        cover_.clear();
        error = "cannot read cover " + path;
        return false;
    }
    return true;
}

std::optional<std::string> TagOptions::text(const std::string& key) const
{
    // A key holding a number gives nullopt from text, and a key holding text gives nullopt from
    // number.
    for (const auto& item : values_)
        if (item.key == key && std::holds_alternative<std::string>(item.value))
            return std::get<std::string>(item.value);
    return std::nullopt;
}

std::optional<uint32_t> TagOptions::number(const std::string& key) const
{
    for (const auto& item : values_)
        if (item.key == key && std::holds_alternative<uint32_t>(item.value))
            return std::get<uint32_t>(item.value);
    return std::nullopt;
}

ID3Helper* TagOptions::build(std::optional<float> trackGain, std::optional<float> trackPeak) const
{
    ID3Helper* tags = ID3Helper_Create();
    if (!tags)
        return nullptr;
    // Tags on, both ID3 tags, ID3v2 in UTF-8, unless the command line says otherwise.
    bool stored =
        ID3Helper_SetDword(tags, "Meta_Enable", 1) && ID3Helper_SetDword(tags, "ID3V2_Enable", 1) &&
        ID3Helper_SetDword(tags, "ID3V1_Enable", 1) && ID3Helper_SetDword(tags, "ID3V2_Enc", 3);
    // Stops at the first setter that reports failure. Because the given values come after the
    // defaults, a given Meta_Enable or ID3V2_Enc replaces the default.
    for (const auto& item : values_) {
        if (!stored)
            break;
        if (std::holds_alternative<uint32_t>(item.value))
            stored = ID3Helper_SetDword(tags, item.key.c_str(), std::get<uint32_t>(item.value));
        else
            stored =
                ID3Helper_SetStr(tags, item.key.c_str(), std::get<std::string>(item.value).c_str());
    }
    if (stored && !cover_.empty())
        stored = ID3Helper_SetBinary(tags, "Cover_Art", cover_.data(), uint32_t(cover_.size()));
    if (stored && trackGain)
        stored = ID3Helper_SetFloat(tags, "TrackGain", *trackGain);
    if (stored && trackPeak)
        stored = ID3Helper_SetFloat(tags, "TrackPeak", *trackPeak);
    // A value the tag object could not take (no memory) would be encoded as a value never
    // given: no tag object then, and the encode is abandoned for lack of memory.
    if (!stored) {
        // Frees the partly filled object, so a caller gets either null or a complete object that
        // it must free.
        ID3Helper_Free(tags);
        return nullptr;
    }
    return tags;
}

}  // namespace riplhost
