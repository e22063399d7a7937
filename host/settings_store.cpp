#include "settings_store.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host_platform.h"
#include "text_conversion.h"

namespace riplhost {

namespace fs = std::filesystem;

std::string SettingsFolder()
{
    return Utf8Of(PathOf(platform::UserSettingsBase()) / "tolvana");
}

std::string SettingsFilePath(const std::string& pluginName, int mode)
{
    return Utf8Of(PathOf(SettingsFolder()) /
                  PathOf(pluginName + "-mode" + std::to_string(mode) + ".rec"));
}

bool LoadSettingsRecord(const std::string& path, unsigned long recordSize, StoredRecord& record,
                        std::string& error)
{
    record = {};
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!fs::exists(PathOf(path), ec))
            return true;
        error = "cannot read the settings file " + path;
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    if (bytes.size() != recordSize || recordSize % 4 != 0 || recordSize == 0) {
        error = "the settings file " + path + " is damaged: it holds " +
                std::to_string(bytes.size()) + " bytes, the plug-in's record " +
                std::to_string(recordSize);
        return false;
    }
    record.words.resize(recordSize / 4);
    std::memcpy(record.words.data(), bytes.data(), recordSize);
    if (record.words[0] != recordSize) {
        error = "the settings file " + path + " is damaged: its size word is " +
                std::to_string(record.words[0]) + ", not " + std::to_string(recordSize);
        record = {};
        return false;
    }
    record.present = true;
    return true;
}

bool StoreSettingsRecord(const std::string& path, const std::vector<uint32_t>& words,
                         std::string& error)
{
    std::error_code ec;
    fs::create_directories(PathOf(path).parent_path(), ec);
    return platform::ReplaceFileContents(path, words.data(), words.size() * sizeof(uint32_t),
                                         error);
}

std::string RecordText(const std::vector<uint32_t>& words)
{
    std::string text;
    for (uint32_t word : words)
        text += (text.empty() ? "" : ",") + std::to_string(word);
    return text;
}

}  // namespace riplhost
