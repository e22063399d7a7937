#include "mp4_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

TempDir::TempDir()
{
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("mp4test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(dir_);
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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
    uint32_t size = static_cast<uint32_t>(payload.size() + 8);
    std::vector<uint8_t> out = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

namespace {

uint64_t BoxSize(const std::vector<uint8_t>& f, size_t at, size_t end, size_t* header)
{
    uint64_t size = (uint64_t(f[at]) << 24) | (f[at + 1] << 16) | (f[at + 2] << 8) | f[at + 3];
    *header = 8;
    if (size == 1) {
        size = 0;
        for (int i = 0; i < 8; ++i)
            size = (size << 8) | f[at + 8 + i];
        *header = 16;
    } else if (size == 0) {
        size = end - at;
    }
    return size;
}

// Bytes between a container's header and its first child.
size_t ChildrenOffset(const std::string& type)
{
    if (type == "meta")
        return 4;
    if (type == "stsd" || type == "dref")
        return 8;
    if (type == "mp4a" || type == "alac")
        return 28;
    return 0;
}

} // namespace

std::vector<uint8_t> FindBox(const std::vector<uint8_t>& file, const std::string& path)
{
    size_t begin = 0, end = file.size();
    std::string parentType;
    size_t start = 0;
    while (true) {
        size_t dot = path.find('.', start);
        std::string step = path.substr(start, dot - start);
        size_t index = 0;
        if (size_t open = step.find('['); open != std::string::npos) {
            index = std::stoul(step.substr(open + 1));
            step = step.substr(0, open);
        }
        size_t at = begin + ChildrenOffset(parentType);
        bool found = false;
        while (at + 8 <= end) {
            size_t header;
            uint64_t size = BoxSize(file, at, end, &header);
            if (size < 8 || at + size > end)
                return {};
            if (std::memcmp(&file[at + 4], step.data(), 4) == 0 && index-- == 0) {
                begin = at + header;
                if (step == "uuid")
                    begin += 16;
                if (dot == std::string::npos)
                    return std::vector<uint8_t>(file.begin() + at, file.begin() + at + size);
                end = at + size;
                found = true;
                break;
            }
            at += size;
        }
        if (!found)
            return {};
        parentType = step;
        start = dot + 1;
    }
}

std::vector<std::string> TopLevelTypes(const std::vector<uint8_t>& file)
{
    std::vector<std::string> types;
    size_t at = 0;
    while (at + 8 <= file.size()) {
        size_t header;
        uint64_t size = BoxSize(file, at, file.size(), &header);
        types.emplace_back(reinterpret_cast<const char*>(&file[at + 4]), 4);
        if (size < 8)
            break;
        at += size;
    }
    return types;
}

int RunCommand(const std::string& command, std::string* output)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    int status = pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void AppendToMoov(std::vector<uint8_t>* file, const std::vector<uint8_t>& box)
{
    std::vector<uint8_t> moov = FindBox(*file, "moov");
    ASSERT_FALSE(moov.empty());
    size_t at = file->size() - moov.size();
    ASSERT_TRUE(std::equal(moov.begin(), moov.end(), file->begin() + static_cast<std::ptrdiff_t>(at)));
    uint32_t size = static_cast<uint32_t>(moov.size() + box.size());
    for (int i = 0; i < 4; ++i)
        (*file)[at + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    file->insert(file->end(), box.begin(), box.end());
}
