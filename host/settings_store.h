// Where the host keeps each plug-in's settings record: one file per plug-in and output
// choice in the user's settings folder, holding the record's bytes as the plug-in's
// panel handed them out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace riplhost {

// $XDG_CONFIG_HOME/tolvana (an unset, empty or relative value means ~/.config).
std::string SettingsFolder();
// The record file of a plug-in (by its short name, such as "aacplug") and mode.
std::string SettingsFilePath(const std::string& pluginName, int mode);

struct StoredRecord {
    bool present = false;  // the file holds a record of the plug-in's length
    std::vector<uint32_t> words;
    std::string damage;  // a file of another length: what is wrong with it
};

// Reads the record file. A missing file is no record; a file of another length than
// recordSize is damaged (damage set, no record). False with error, naming the file, when
// it exists but cannot be read: a folder, a name below a file, no permission.
bool LoadSettingsRecord(const std::string& path, unsigned long recordSize, StoredRecord& record,
                        std::string& error);
// Writes the record under a temporary name beside the file, then renames it over the
// file, so a reader never sees half a record. False with error naming the file.
bool StoreSettingsRecord(const std::string& path, const std::vector<uint32_t>& words,
                         std::string& error);

// "20,200,0,128,4"
std::string RecordText(const std::vector<uint32_t>& words);

}  // namespace riplhost
