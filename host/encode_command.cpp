#include "encode_command.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "command_status.h"
#include "encode_job.h"
#include "encode_pool.h"
#include "encode_report.h"
#include "host_platform.h"
#include "output_names.h"
#include "pcm_converter.h"
#include "progress_line.h"
#include "published_outputs.h"
#include "text_conversion.h"
#include "wav_reader.h"

namespace riplhost {
namespace {

// Every input is checked before anything is loaded or written.
bool CheckInputs(const std::vector<std::string>& inputs)
{
    for (const auto& input : inputs) {
        WavReader reader;
        std::string error;
        if (!reader.open(input, error) || !CanMixDown(reader.info(), error)) {
            PrintError(input + ": " + error);
            return false;
        }
    }
    return true;
}

// A word of a command line as the user can type it back into a shell.
std::string ShellWord(const std::string& word)
{
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_-./:", c);
    });
    if (plain)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The stored record as the panel left it; without one, or with options to pick, the
// panel gives the record for this run. Returns an exit status when there is none.
std::optional<int> RecordForRun(EncoderPlugin& plugin, const std::string& pluginPath, int mode,
                                const EncodeOptions& o, std::vector<uint32_t>& record)
{
    CheckedRecord stored;
    std::string error;
    if (!LoadCheckedRecord(plugin, SettingsFilePath(PluginName(pluginPath), mode), mode, stored,
                           error)) {
        PrintError(error);
        return ExitFailed;
    }
    // The user chose these settings once; an encode with other ones would not be theirs.
    if (!stored.notTaken.empty()) {
        PrintError(stored.notTaken +
                   "; to replace it with settings from the panel (which starts from its "
                   "defaults), run: riplhost configure --plugin " +
                   ShellWord(o.plugin) + " --mode " + std::to_string(mode));
        return ExitFailed;
    }
    std::vector<Pick> picks;
    for (const auto* pick : {&o.bitrate, &o.channelMode, &o.rate})
        if (*pick)
            picks.push_back(**pick);
    if (stored.usable)
        record = *stored.usable;
    if (!stored.usable || !picks.empty()) {
        SettingsPanel panel(plugin, mode, stored.usable ? &*stored.usable : nullptr, 96);
        if (!ApplyPicks(panel, picks, error))
            return UsageError(error);
        record = panel.record();
    }
    return std::nullopt;
}

}  // namespace

int RunEncodeCommand(const EncodeOptions& o)
{
    if (!CheckInputs(o.inputs))
        return ExitFailed;

    const int mode = o.mode.value_or(0);
    std::string pluginPath;
    int loadStatus = ExitOk;
    auto plugin = LoadForMode(o.plugin, mode, pluginPath, loadStatus);
    if (!plugin)
        return loadStatus;
    if (plugin->family() == PluginFamily::Lossless && (o.bitrate || o.channelMode))
        return UsageError("--bitrate and --channel-mode apply to aacplug only");
    if (plugin->family() == PluginFamily::Aac && o.rate)
        return UsageError("--rate applies to lossplug only");

    // As the desktop host does when it lists the choice: the driver gives the extension.
    RIPLDRIVER* driver = nullptr;
    std::string extension;
    if (plugin->initialize(mode, &driver) && driver)
        extension = Utf16ToUtf8(driver->extension);

    std::vector<uint32_t> record;
    if (auto status = RecordForRun(*plugin, pluginPath, mode, o, record))
        return *status;

    // The plug-in gets absolute paths without extension.
    std::vector<std::string> bases;
    std::string error;
    if (!NameOutputs(o.inputs, o.output, o.tags, extension, bases, error))
        return UsageError(error);

    platform::InstallInterruptHandlers();
    ProgressCounters progress;
    const uint64_t passes = o.replayGain ? 2 : 1;
    for (const auto& input : o.inputs)
        progress.totalMicros += SourceMicros(input) * passes;

    PublishedOutputs published;
    std::vector<EncodeRequest> requests(o.inputs.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        EncodeRequest& request = requests[i];
        request.inputPath = o.inputs[i];
        request.outputBase = bases[i];
        request.plugin = plugin.get();
        request.mode = mode;
        request.settingsRecord = record;
        request.tags = &o.tags;
        request.gainDb = o.gain;
        request.peak = o.peak;
        request.measureReplayGain = o.replayGain;
        request.extension = extension;
        request.published = &published;
    }
    std::vector<EncodeOutcome> outcomes;
    {
        ProgressLine line(progress);
        outcomes = RunEncodePool(requests, o.jobs, progress);
    }
    return ReportOutcomes(o.inputs, bases, extension, outcomes);
}

}  // namespace riplhost
