// riplhost encode: the options as parsed from the command line, and the run that checks
// the inputs, names the outputs, encodes them and reports.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plugin_settings.h"
#include "tag_options.h"

namespace riplhost {

struct EncodeOptions {
    std::vector<std::string> inputs;
    std::string plugin;
    std::optional<int> mode;
    std::string output;
    TagOptions tags;
    std::optional<float> gain, peak;
    bool replayGain = false;
    // Entries picked on the settings panel for this run, from --bitrate, --channel-mode
    // and --rate, in the order the panel needs them: a channel mode after its rate.
    std::optional<Pick> bitrate, channelMode, rate;
    unsigned jobs = 1;
};

// The exit status of the run.
int RunEncodeCommand(const EncodeOptions& options);

}  // namespace riplhost
