// The track's tags as given on the command line (--tag KEY=VALUE, --cover FILE, the
// gain values), and the host's tag object built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct ID3Helper;

namespace riplhost {

struct TagValue {
    std::string key;  // a host key such as "UTF8_Title" or "Number"
    std::variant<uint32_t, std::string> value;
};

class TagOptions {
public:
    // Parses one KEY=VALUE (a host key or a friendly alias). False with error on a bad
    // key or value; a text value must be valid UTF-8.
    bool add(const std::string& assignment, std::string& error);
    // Reads the cover picture now, so a missing file is reported before any encode. Only
    // regular files of at most MaxCoverBytes: each encode holds copies of the picture.
    static constexpr uint64_t MaxCoverBytes = 16 * 1024 * 1024;
    bool setCover(const std::string& path, std::string& error);

    // The text of a key when given (for output names).
    std::optional<std::string> text(const std::string& key) const;
    std::optional<uint32_t> number(const std::string& key) const;

    // A new tag object with the switches' defaults, every value given and, when
    // known, the track gain and peak; null when memory runs out for any of them. Free it
    // with ID3Helper_Free.
    ID3Helper* build(std::optional<float> trackGain, std::optional<float> trackPeak) const;

    const std::vector<TagValue>& values() const { return values_; }

private:
    void set(const std::string& key, std::variant<uint32_t, std::string> value);

    std::vector<TagValue> values_;
    std::vector<uint8_t> cover_;
};

}  // namespace riplhost
