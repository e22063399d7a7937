// A whole file read into memory, as the tests compare files: as bytes, or the same bytes as
// text. Empty when the file cannot be read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testcommon {

template <typename Contents>
Contents ReadWholeFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Contents(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& file)
{
    return ReadWholeFile<std::vector<uint8_t>>(file);
}

inline std::string ReadText(const std::filesystem::path& file)
{
    return ReadWholeFile<std::string>(file);
}

}  // namespace testcommon
