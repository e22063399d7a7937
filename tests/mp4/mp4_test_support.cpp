/*
 * Test helpers that build MP4 byte images by hand and read them back: raw byte vectors and sized
 * boxes are built here, and the tests' box reader finds boxes by path and lists top-level types.
 * AppendToMoov patches a file's trailing 'moov' in place.
 */
#include "mp4_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/box_reader.h"
#include "common/command.h"

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& payload)
{
    // The size counts the 8-byte header too, so a 24-byte payload gives 32.
    uint32_t size = static_cast<uint32_t>(payload.size() + 8);
    std::vector<uint8_t> out;
    out.reserve(size);
    // The size is written big-endian, high byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(size >> shift));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> FindBox(const std::vector<uint8_t>& file, const std::string& path)
{
    return testcommon::BoxBytes(file, path);
}

std::vector<std::string> TopLevelTypes(const std::vector<uint8_t>& file)
{
    std::vector<std::string> types;
    for (const testcommon::Box& box : testcommon::ParseBoxes(file))
        types.push_back(box.type);
    return types;
}

void AppendToMoov(std::vector<uint8_t>* file, const std::vector<uint8_t>& box)
{
    std::vector<uint8_t> moov = FindBox(*file, "moov");
    ASSERT_FALSE(moov.empty());
    // 'moov' must end the file, so it starts at the file size minus its length; the check below
    // confirms those bytes are it.
    size_t at = file->size() - moov.size();
    ASSERT_TRUE(
        std::equal(moov.begin(), moov.end(), file->begin() + static_cast<std::ptrdiff_t>(at)));
    // Moov's own size word grows by the box's length; the box then sits at the file's end as its
    // last child.
    uint32_t size = static_cast<uint32_t>(moov.size() + box.size());
    for (int i = 0; i < 4; ++i)
        (*file)[at + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    file->insert(file->end(), box.begin(), box.end());
}
