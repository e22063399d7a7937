#include "settings_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace riplhost {

namespace fs = std::filesystem;

std::string SettingsFolder() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (configHome && *configHome && fs::path(configHome).is_absolute()) {
        base = configHome;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : ".") / ".config";
    }
    return (base / "tolvana").string();
}

std::string SettingsFilePath(const std::string& pluginName, int mode) {
    return (fs::path(SettingsFolder()) / (pluginName + "-mode" + std::to_string(mode) + ".rec")).string();
}

bool LoadSettingsRecord(const std::string& path, unsigned long recordSize, StoredRecord& record,
                        std::string& error) {
    record = {};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!fs::exists(path, ec)) return true;
        error = "cannot read the settings file " + path;
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != recordSize || recordSize % 4 != 0 || recordSize == 0) {
        error = "the settings file " + path + " is damaged: it holds " + std::to_string(bytes.size()) +
                " bytes, the plug-in's record " + std::to_string(recordSize);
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
                         std::string& error) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const size_t size = words.size() * sizeof(uint32_t);
    const bool written = write(fd, words.data(), size) == ssize_t(size) && fsync(fd) == 0;
    const int savedErrno = errno;
    if (close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot store " + path + ": " + std::strerror(written ? errno : savedErrno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string RecordText(const std::vector<uint32_t>& words) {
    std::string text;
    for (uint32_t word : words) text += (text.empty() ? "" : ",") + std::to_string(word);
    return text;
}

}  // namespace riplhost
