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
    bool present = false;
    std::vector<uint32_t> words;
};

// Reads the record file. A missing file is no record; a file whose length is not
// recordSize or whose first word is not its size is damaged (false, error set).
bool LoadSettingsRecord(const std::string& path, unsigned long recordSize, StoredRecord& record,
                        std::string& error);
// Writes the record under a temporary name beside the file, then renames it over the
// file, so a reader never sees half a record.
bool StoreSettingsRecord(const std::string& path, const std::vector<uint32_t>& words,
                         std::string& error);

// "20,200,0,128,4"
std::string RecordText(const std::vector<uint32_t>& words);

}  // namespace riplhost
