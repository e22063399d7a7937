/*
 * Maps a plug-in name and mode to a record file in the user's settings folder, and moves a
 * settings record (a run of 32-bit words) between that file and memory. Both LoadSettingsRecord
 * and StoreSettingsRecord take the path as UTF-8 text and convert it with PathOf and Utf8Of.
 * Loading reads only a file whose length equals the record size the caller gives, and it reports
 * any other length as damage, not failure. Storing creates the folder first.
 */
#include "settings_store.h"

#include <cstdio>
#include <filesystem>

#include "host_platform.h"
#include "text_conversion.h"

namespace riplhost {

namespace fs = std::filesystem;

namespace {
// Far beyond any plug-in's record (20 bytes); a larger answer is not a record.
constexpr unsigned long MaxRecordBytes = 4096;

// Whether the nearest folder of path that exists is a file instead (set in blocking). Some
// systems tell a name below a file from a missing one, others call both missing.
bool BelowAFile(const fs::path& path, fs::path& blocking)
{
    // Walks up one parent at a time and stops at the first ancestor that exists. For a/b/c.rec
    // where a is a file, a/b is missing and a exists but is no folder, so the result is true with
    // blocking set to a.
    for (fs::path folder = path.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        std::error_code ec;
        const fs::file_status status = fs::status(folder, ec);
        if (fs::exists(status)) {
            blocking = folder;
            return !fs::is_directory(status);
        }
        // A root is its own parent, so this ends the walk there instead of repeating it.
        if (folder == folder.parent_path())
            break;
    }
    return false;
}
}  // namespace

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
    // The record is held as whole 32-bit words, so its size must be a positive multiple of 4 and
    // at most MaxRecordBytes. A size of 20 passes; 0 and 18 fail.
    if (recordSize == 0 || recordSize % 4 != 0 || recordSize > MaxRecordBytes) {
        error = "the plug-in's settings record has " + std::to_string(recordSize) +
                " bytes, which the host cannot store";
        return false;
    }
    uint64_t size = 0;
    bool missing = false;
    std::string why;
    FILE* file = platform::OpenRegularFile(path, size, why, &missing);
    if (!file) {
        fs::path blocking;
        // A missing file with no file standing where a folder should be means there are no
        // settings yet: the result is true and the record stays empty.
        if (missing && !BelowAFile(PathOf(path), blocking))
            return true;
        error = "cannot read the settings file " + path + ": " +
                (missing ? Utf8Of(blocking) + " is a file, not a folder" : why);
        return false;
    }
    // Only a file of the record's length is read at all.
    if (size != recordSize) {
        std::fclose(file);
        // Damage is not a failure: the call returns true with present false, so the caller can
        // report it and go on.
        record.damage = "the settings file " + path + " is damaged: it holds " +
                        std::to_string(size) + " bytes, the plug-in's record " +
                        std::to_string(recordSize);
        return true;
    }
    record.words.resize(recordSize / 4);
    const bool read = std::fread(record.words.data(), 1, recordSize, file) == recordSize;
    std::fclose(file);
    if (!read) {
        // Clears the partly filled words, so a failed read never leaves a record behind.
        record = {};
        error = "cannot read the settings file " + path;
        return false;
    }
    record.present = true;
    return true;
}

bool StoreSettingsRecord(const std::string& path, const std::vector<uint32_t>& words,
                         std::string& error)
{
    const fs::path folder = PathOf(path).parent_path();
    std::error_code ec;
    // create_directories returns false when the folder already exists as well as on failure, so
    // only a set error code counts as a failure.
    if (!fs::create_directories(folder, ec) && ec) {
        error = "cannot store the settings file " + path + ": cannot create the folder " +
                Utf8Of(folder) + ": " + ec.message();
        return false;
    }
    std::string why;
    if (!platform::ReplaceFileContents(path, words.data(), words.size() * sizeof(uint32_t), why)) {
        error = "cannot store the settings file " + path + ": " + why;
        return false;
    }
    return true;
}

std::string RecordText(const std::vector<uint32_t>& words)
{
    std::string text;
    for (uint32_t word : words)
        text += (text.empty() ? "" : ",") + std::to_string(word);
    return text;
}

}  // namespace riplhost
