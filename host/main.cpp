// riplhost: lists the output choices of the encoder plug-ins, edits their settings on
// the plug-ins' own settings panels and encodes WAV files through them, calling the
// entry points in the same order as the desktop host.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_status.h"
#include "encode_command.h"
#include "host_platform.h"
#include "plugin_loader.h"
#include "plugin_settings.h"
#include "settings_panel.h"
#include "settings_store.h"
#include "text_conversion.h"

using namespace riplhost;

namespace {

// Printed to stdout with exit status ExitOk when help is asked for, and to stderr with ExitUsage
// when no command is given at all.
const char* const UsageText =
    "usage: riplhost list [--plugin aacplug|lossplug|PATH]\n"
    "       riplhost configure --plugin aacplug|lossplug|PATH [--mode N] [--dpi D] [--pick "
    "TEXT]...\n"
    "       riplhost encode INPUT.wav... --plugin aacplug|lossplug|PATH [--mode N]\n"
    "                -o OUTPUT_BASE|FOLDER [options]\n"
    "\n"
    "configure opens the plug-in's settings panel for an output choice with its stored\n"
    "settings (or the plug-in's defaults), prints the panel's lists with their entries and\n"
    "selections, picks each TEXT (the exact text of a list entry, such as \"64 kbit/s\",\n"
    "\"Mono\" or \"22050 Hz\") as a user's click does, and stores the panel's record in\n"
    "$XDG_CONFIG_HOME/tolvana/PLUGIN-modeN.rec (default ~/.config). --dpi sets the screen's\n"
    "dots per inch the panel lays itself out for (default 96).\n"
    "\n"
    "encode options:\n"
    "  --plugin NAME|PATH     the plug-in: aacplug or lossplug beside riplhost, or a library file\n"
    "  --mode N               the plug-in's output choice (see 'riplhost list'); default 0\n"
    "  -o PATH                output path without extension, or an existing folder (names from\n"
    "                         the title tag for one input, else from the input file names); a\n"
    "                         PATH ending in a separator must be an existing folder\n"
    "  --tag KEY=VALUE        a tag: title, artist, album, albumartist, genre, year, comment,\n"
    "                         lyrics, composer, copyright, url, encodedby, track=N[/M],\n"
    "                         disc=N[/M], compilation=yes|no, rating=0..5, or a host key such as\n"
    "                         UTF8_Title, Number, Meta_Enable, ID3V1_Enable, ID3V2_Enable, "
    "ID3V2_Enc\n"
    "  --cover FILE           cover picture\n"
    "  --gain DB --peak P     the track's ReplayGain values\n"
    "  --replaygain           measure them (ReplayGain 2.0, -18 LUFS); reads each input twice\n"
    "  (the encode uses the settings stored by 'riplhost configure'; the next three options\n"
    "  are picked on the plug-in's settings panel for this run only and are not stored)\n"
    "  --bitrate KBPS         aacplug bit rate\n"
    "  --channel-mode MODE    aacplug channel mode: auto, mono, stereo or ps\n"
    "  --rate HZ|auto         lossplug sample rate\n"
    "  --jobs N               encode N inputs at once (default 1)\n";

// Accepts plain decimal digits only: no sign, spaces or prefix, though leading zeros are allowed,
// so "0064" with max 64 gives 64 while "65" or "+1" fail. On failure value may be left partly
// built, and every caller ignores it then.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value)
{
    // At most twelve digits keeps value below 10^12, far inside uint64_t, so the accumulation
    // below can never wrap before the comparison with max.
    if (text.empty() || text.size() > 12)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return value <= max;
}

// strtod takes leading spaces, a sign, an exponent and "inf" or "nan"; the checks below reject
// trailing text ("3dB") and the infinite and not-a-number results, so "-6.5" and "1e-2" pass.
bool ParseFloat(const std::string& text, float& value)
{
    // Without this, strtod on "" stops at the terminator and the empty text would read as 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(parsed))
        return false;
    value = float(parsed);
    return true;
}

// --- configure --------------------------------------------------------------

void PrintLists(const std::vector<PanelList>& lists)
{
    if (lists.empty())
        std::printf("the settings panel shows no lists\n");
    for (const auto& list : lists) {
        std::string entries;
        for (const auto& entry : list.entries)
            entries += (entries.empty() ? "" : " | ") + entry;
        // A negative index, such as a list with nothing selected, or one past the entries prints
        // as "none".
        const std::string selected =
            list.selected >= 0 && size_t(list.selected) < list.entries.size()
                ? list.entries[size_t(list.selected)]
                : std::string("none");
        std::printf("list %d: %s; selected: %s\n", list.controlId, entries.c_str(),
                    selected.c_str());
    }
}

int RunConfigure(const std::vector<std::string>& args)
{
    std::string pluginName;
    int mode = 0;
    int dpi = 96;
    std::vector<Pick> picks;
    // Every option of configure takes a value, so arguments are read in pairs; a last argument
    // with nothing after it is either a known option missing its value or an unknown one.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (i + 1 >= args.size()) {
            if (arg == "--plugin" || arg == "--mode" || arg == "--dpi" || arg == "--pick")
                return UsageError(Abridged(arg) + " needs a value");
            return UsageError("unknown option for configure: " + Abridged(arg));
        }
        // The value is consumed before the option is recognised, so an unknown option is reported
        // by the final else below, not here.
        const std::string& v = args[++i];
        uint64_t number = 0;
        if (arg == "--plugin") {
            pluginName = v;
        } else if (arg == "--mode") {
            if (!ParseUnsigned(v, 1000, number))
                return UsageError("--mode needs a number, got '" + Abridged(v) + "'");
            mode = int(number);
        } else if (arg == "--dpi") {
            // Dots per inch must lie from 24 to 4800 inclusive; 23 and 4801 are both usage errors.
            if (!ParseUnsigned(v, 4800, number) || number < 24)
                return UsageError("--dpi needs dots per inch from 24 to 4800, got '" + Abridged(v) +
                                  "'");
            dpi = int(number);
        } else if (arg == "--pick") {
            // The second field of a Pick, which encode fills with the option's own text, stays
            // empty for a --pick.
            picks.push_back({v, ""});
        } else {
            return UsageError("unknown option for configure: " + Abridged(arg));
        }
    }
    if (pluginName.empty())
        return UsageError("--plugin is required");

    std::string pluginPath;
    int status = ExitOk;
    // On failure LoadForMode has already set status, which becomes the exit status unchanged.
    auto plugin = LoadForMode(pluginName, mode, pluginPath, status);
    if (!plugin)
        return status;
    RIPLDRIVER* driver = nullptr;
    std::string description;
    // If initialize fails or gives no driver, the description stays empty and prints as empty
    // parentheses.
    if (plugin->initialize(mode, &driver) && driver)
        description = Utf16ToUtf8(driver->description);

    const std::string name = PluginName(pluginPath);
    const std::string path = SettingsFilePath(name, mode);
    CheckedRecord stored;
    std::string error;
    if (!LoadCheckedRecord(*plugin, path, mode, stored, error)) {
        PrintError(error + "; nothing stored");
        return ExitFailed;
    }
    // The stored record is described by the first that applies: a usable record, a rejected one
    // with its note, a record that could not be read at all, or none.
    std::string storedText = "none";
    if (stored.usable)
        storedText = RecordText(*stored.usable);
    else if (stored.rejected)
        storedText = RecordText(*stored.rejected) + ", which the panel does not take";
    else if (!stored.notTaken.empty())
        storedText = "damaged, which the panel does not take";
    std::printf("%s mode %d (%s), stored record: %s\n", name.c_str(), mode, description.c_str(),
                storedText.c_str());
    // The panel replaces a record it does not take with its defaults, so the user can store
    // a good one over it here.
    if (!stored.notTaken.empty())
        PrintError(stored.notTaken +
                   "; the panel starts from its defaults, and the record it gives replaces the "
                   "file");

    std::vector<uint32_t> record;
    {
        // A usable record is preferred, then a rejected one; with neither, the panel gets a null
        // pointer.
        const std::vector<uint32_t>* opened = stored.usable     ? &*stored.usable
                                              : stored.rejected ? &*stored.rejected
                                                                : nullptr;
        // The panel exists only inside this block, so it is destroyed after its record has been
        // stored, keeping the fetch, store, close order.
        SettingsPanel panel(*plugin, mode, opened, dpi);
        PrintLists(panel.lists());
        if (!picks.empty()) {
            // A pick that matches no entry ends the run before the store below, so the settings
            // file keeps its previous contents.
            if (!ApplyPicks(panel, picks, error)) {
                PrintError(error + "; nothing stored");
                return ExitUsage;
            }
            for (const auto& pick : picks)
                std::printf("picked: %s\n", pick.text.c_str());
            // Printed a second time so the selections the picks changed can be compared with the
            // first listing.
            PrintLists(panel.lists());
        }
        // As the desktop host does: fetch, store, then close the panel.
        record = panel.record();
        if (!StoreSettingsRecord(path, record, error)) {
            PrintError(error);
            return ExitFailed;
        }
    }
    std::printf("stored record: %s in %s\n", RecordText(record).c_str(), path.c_str());
    return ExitOk;
}

// --- list -------------------------------------------------------------------

int RunList(const std::vector<std::string>& args)
{
    std::vector<std::string> paths;
    for (size_t i = 0; i < args.size(); ++i) {
        // A --plugin with no value after it falls through to the unknown-option error rather than
        // a missing-value one.
        if (args[i] == "--plugin" && i + 1 < args.size()) {
            const std::string path = ResolvePluginPath(args[++i]);
            if (path.empty())
                return UsageError("plug-in not found: " + Abridged(args[i]));
            paths.push_back(path);
        } else {
            return UsageError("unknown option for list: " + Abridged(args[i]));
        }
    }
    // With no --plugin given, both bundled plug-ins are looked for and any that is not found is
    // skipped silently; only when neither exists is it an error.
    if (paths.empty()) {
        for (const char* name : {"aacplug", "lossplug"}) {
            const std::string path = ResolvePluginPath(name);
            if (!path.empty())
                paths.push_back(path);
        }
    }
    if (paths.empty()) {
        std::string folders;
        for (const auto& folder : PluginSearchFolders())
            folders += " " + folder;
        PrintError("no plug-ins found (looked for " + platform::LibraryFileName("aacplug") +
                   " and " + platform::LibraryFileName("lossplug") + " in" + folders + ")");
        return ExitFailed;
    }
    std::printf("%-10s %-5s %-10s %s\n", "plug-in", "mode", "extension", "description");
    // A plug-in that fails to load makes the exit status ExitFailed, but the remaining plug-ins
    // are still listed.
    int status = ExitOk;
    for (const auto& path : paths) {
        std::string error;
        auto plugin = LoadEncoderPlugin(path, error);
        if (!plugin) {
            PrintError(error);
            status = ExitFailed;
            continue;
        }
        for (const auto& choice : plugin->outputChoices())
            std::printf("%-10s %-5d %-10s %s\n", PluginName(path).c_str(), choice.mode,
                        choice.extension.c_str(), choice.description.c_str());
    }
    return status;
}

// --- encode -----------------------------------------------------------------

// Returns an exit status when parsing ends the run, nothing to go on.
std::optional<int> ParseEncodeOptions(const std::vector<std::string>& args, EncodeOptions& o)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Advances i past the value, so the loop's own increment moves on to the next argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v, error;
        uint64_t number = 0;
        // A lone "-" counts as an input name, not an option.
        if (arg.size() > 1 && arg[0] == '-') {
            // The only option without a value; every other option needs one.
            if (arg == "--replaygain") {
                o.replayGain = true;
                continue;
            }
            if (!value(v))
                return UsageError(Abridged(arg) + " needs a value");
            if (arg == "--plugin")
                o.plugin = v;
            else if (arg == "--mode") {
                if (!ParseUnsigned(v, 1000, number))
                    return UsageError("--mode needs a number, got '" + Abridged(v) + "'");
                o.mode = int(number);
            } else if (arg == "-o" || arg == "--output")
                o.output = v;
            else if (arg == "--tag") {
                if (!o.tags.add(v, error))
                    return UsageError(error);
            } else if (arg == "--cover") {
                if (!o.tags.setCover(v, error))
                    return UsageError(error);
            } else if (arg == "--gain") {
                float g = 0;
                if (!ParseFloat(v, g))
                    return UsageError("--gain needs a number of dB, got '" + Abridged(v) + "'");
                o.gain = g;
            } else if (arg == "--peak") {
                float p = 0;
                // The peak must not be negative, while the gain may be, since it can lower the
                // level as well as raise it.
                if (!ParseFloat(v, p) || p < 0)
                    return UsageError("--peak needs a number of 0 or more, got '" + Abridged(v) +
                                      "'");
                o.peak = p;
            } else if (arg == "--bitrate") {
                if (!ParseUnsigned(v, 100000, number) || number == 0)
                    return UsageError("--bitrate needs kbit/s, got '" + Abridged(v) + "'");
                // The number is rewritten in the panel's own entry text, so "0128" becomes "128
                // kbit/s", and the second field keeps the option as given.
                o.bitrate =
                    Pick{std::to_string(number) + " kbit/s", "--bitrate " + std::to_string(number)};
            } else if (arg == "--channel-mode") {
                // The option's words for the panel's entries.
                static const std::pair<const char*, const char*> modes[] = {
                    {"auto", "Auto"},
                    {"mono", "Mono"},
                    {"stereo", "Stereo"},
                    {"ps", "Parametric Stereo"},
                    {"parametric-stereo", "Parametric Stereo"}};
                // Cleared first so that a later --channel-mode replaces an earlier one, and an
                // unmatched word leaves it empty for the error check below.
                o.channelMode.reset();
                for (const auto& [word, entry] : modes)
                    if (v == word)
                        o.channelMode = Pick{entry, "--channel-mode " + v};
                if (!o.channelMode)
                    return UsageError("--channel-mode needs auto, mono, stereo or ps, got '" +
                                      Abridged(v) + "'");
            } else if (arg == "--rate") {
                // "auto" maps to the panel's "Auto" entry; a number such as 44100 becomes "44100
                // Hz".
                if (v == "auto")
                    o.rate = Pick{"Auto", "--rate auto"};
                else if (ParseUnsigned(v, 10000000, number))
                    o.rate =
                        Pick{std::to_string(number) + " Hz", "--rate " + std::to_string(number)};
                else
                    return UsageError("--rate needs Hz or auto, got '" + Abridged(v) + "'");
            } else if (arg == "--jobs") {
                // At least one and at most 64 encodes run at once.
                if (!ParseUnsigned(v, 64, number) || number == 0)
                    return UsageError("--jobs needs a number from 1 to 64, got '" + Abridged(v) +
                                      "'");
                o.jobs = unsigned(number);
            } else {
                return UsageError("unknown option " + Abridged(arg));
            }
        } else {
            o.inputs.push_back(arg);
        }
    }
    // These checks run after the whole loop, so options and inputs may appear in any order.
    if (o.inputs.empty())
        return UsageError("no input files");
    if (o.plugin.empty())
        return UsageError("--plugin is required");
    if (o.output.empty())
        return UsageError("-o is required");
    // A gain without a peak, or a peak without a gain, is refused; together with the next check
    // this also keeps --peak from joining --replaygain.
    if (o.gain.has_value() != o.peak.has_value())
        return UsageError("--gain and --peak go together");
    if (o.replayGain && o.gain)
        return UsageError("--replaygain measures the gain; do not also give --gain");
    // No status means parsing succeeded and the encode goes ahead with the options filled in.
    return std::nullopt;
}

int RunEncode(const std::vector<std::string>& args)
{
    EncodeOptions options;
    if (auto status = ParseEncodeOptions(args, options))
        return *status;
    return RunEncodeCommand(options);
}

}  // namespace

namespace {

// Takes the arguments by value so that the command word can be removed and the rest handed on
// unchanged.
int RunCommand(std::vector<std::string> args)
{
    if (args.empty()) {
        std::fputs(UsageText, stderr);
        return ExitUsage;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    // Help is the one request that writes the usage text to stdout and ends with ExitOk.
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(UsageText, stdout);
        return ExitOk;
    }
    if (command == "list")
        return RunList(args);
    if (command == "configure")
        return RunConfigure(args);
    if (command == "encode")
        return RunEncode(args);
    return UsageError("unknown command '" + Abridged(command) + "'");
}

}  // namespace

int RiplhostMain(std::vector<std::string> args)
{
    // Memory that runs out outside an encode (each encode handles its own) ends the run
    // with a message, not an abort.
    try {
        // An out-of-memory raised while a command runs, outside what an encode catches itself,
        // reaches the handler below and ends the run with ExitFailed.
        return RunCommand(std::move(args));
    } catch (const std::bad_alloc&) {
        std::fputs("riplhost: out of memory\n", stderr);
        return ExitFailed;
    }
}
