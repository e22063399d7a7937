// Paths held as UTF-8 text, whatever the system's own narrow character set (on Windows it
// is not UTF-8, and std::filesystem would read the bytes in it).
#pragma once

#include <filesystem>
#include <string>

namespace riplhost {

inline std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace riplhost
