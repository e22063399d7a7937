// The plug-in for one output choice and the settings record it encodes with, for
// configure and encode alike.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin_loader.h"
#include "settings_panel.h"
#include "settings_store.h"

namespace riplhost {

// An entry to pick on the settings panel, with the option it came from for messages.
struct Pick {
    std::string text;
    std::string option;  // such as "--bitrate 64"; empty for configure's --pick
};

// The plug-in's name from its library path: "aacplug" for ".../libaacplug.so".
std::string PluginName(const std::string& path);

// Loads the plug-in and checks the mode; null with the exit status set after printing
// why.
std::unique_ptr<EncoderPlugin> LoadForMode(const std::string& name, int mode,
                                           std::string& pluginPath, int& status);

// The record stored for a plug-in and mode, as its settings panel sees it.
struct CheckedRecord {
    // A stored record the panel takes over; empty when there is none.
    std::optional<std::vector<uint32_t>> usable;
    // A stored file the panel does not take over (damaged, or another plug-in's record):
    // what is wrong with it, and its record when the file has the record's length. The
    // panel opened with that record (or with none) starts from its defaults.
    std::string notTaken;
    std::optional<std::vector<uint32_t>> rejected;
};

// Reads and checks the record stored for the plug-in and mode. False with error only when
// the settings file exists but cannot be read.
bool LoadCheckedRecord(EncoderPlugin& plugin, const std::string& path, int mode,
                       CheckedRecord& checked, std::string& error);

// Picks each entry on the panel as a user's click does; false with error at the first
// entry the panel does not offer.
bool ApplyPicks(SettingsPanel& panel, const std::vector<Pick>& picks, std::string& error);

}  // namespace riplhost
