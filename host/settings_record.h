// The 20-byte settings records the host builds from the command line while the
// plug-ins' own settings panels are not available.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugin_loader.h"

namespace riplhost {

struct SettingsOptions {
    std::optional<uint32_t> bitrate;      // kbit/s, aacplug
    std::optional<uint32_t> channelMode;  // ChannelMode value, aacplug
    std::optional<uint32_t> sampleRate;   // Hz, 0 = automatic, lossplug
};

// "auto", "mono", "stereo", "ps" to the record's channel-mode values 1, 2, 4, 8.
std::optional<uint32_t> ParseChannelMode(const std::string& text);

// The plug-in's default record for mode with the options applied; false with error when
// an option does not apply to the plug-in or is not a value its panel would offer.
bool BuildSettingsRecord(PluginFamily family, int mode, const SettingsOptions& options,
                         std::vector<uint32_t>& record, std::string& error);

}  // namespace riplhost
