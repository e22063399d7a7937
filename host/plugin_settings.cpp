/*
 * Finds the plug-in for a name and mode, sorts the stored settings record into one the panel can
 * take or one it cannot, and replays picks on an open settings panel. LoadForMode comes first,
 * because both the record check and the picks need the loaded plug-in. LoadCheckedRecord builds no
 * record of its own: it opens a short-lived panel without a record to learn the version word the
 * plug-in writes.
 */
#include "plugin_settings.h"

#include <algorithm>

#include "command_status.h"
#include "text_conversion.h"

namespace riplhost {
namespace {

// Joins the selected entry of each list with ", " and skips lists without a valid selection; e.g.
// lists selecting "64 kbit/s" and "stereo" give "64 kbit/s, stereo".
std::string SelectedTexts(const std::vector<PanelList>& lists)
{
    std::string text;
    for (const auto& list : lists)
        if (list.selected >= 0 && size_t(list.selected) < list.entries.size())
            text += (text.empty() ? "" : ", ") + list.entries[size_t(list.selected)];
    return text.empty() ? "nothing selected" : text;
}

}  // namespace

std::string PluginName(const std::string& path)
{
    std::string name = Utf8Of(PathOf(path).stem());
    // rfind from position 0 matches only a prefix, so "libaacplug" becomes "aacplug" while
    // "aaclib" stays as it is.
    if (name.rfind("lib", 0) == 0)
        name = name.substr(3);
    return name;
}

// The panel's defaults tell which version word the plug-in writes; the host never builds
// a record itself.
bool LoadCheckedRecord(EncoderPlugin& plugin, const std::string& path, int mode,
                       CheckedRecord& checked, std::string& error)
{
    // Reset first, so a caller reusing checked never keeps an earlier verdict.
    checked = {};
    StoredRecord stored;
    if (!LoadSettingsRecord(path, plugin.formatSize(mode), stored, error))
        return false;
    // Damage is reported in notTaken, not as an error: the call still succeeds, and the panel
    // opens with its defaults.
    if (!stored.damage.empty()) {
        checked.notTaken = stored.damage;
        return true;
    }
    if (!stored.present)
        return true;
    // The first word must equal the record's own byte length; e.g. five words give 20.
    const uint32_t recordSize = uint32_t(stored.words.size() * sizeof(uint32_t));
    if (stored.words[0] != recordSize) {
        checked.notTaken = "the settings file " + path + " is damaged: its size word is " +
                           std::to_string(stored.words[0]) + ", not " + std::to_string(recordSize);
        checked.rejected = stored.words;
        return true;
    }
    std::vector<uint32_t> defaults;
    {
        // Scoped so this panel is closed before the comparison; opened with null, it reports its
        // defaults.
        SettingsPanel panel(plugin, mode, nullptr, 96);
        defaults = panel.record();
    }
    // The comparison needs a second word in both records, and the version word is the only field
    // compared.
    if (stored.words.size() >= 2 && defaults.size() >= 2 && stored.words[1] != defaults[1]) {
        checked.notTaken = "the settings file " + path +
                           " holds a record of another plug-in: its version word is " +
                           std::to_string(stored.words[1]) + ", " + PluginName(plugin.path()) +
                           " writes version " + std::to_string(defaults[1]);
        checked.rejected = stored.words;
        return true;
    }
    checked.usable = stored.words;
    return true;
}

bool ApplyPicks(SettingsPanel& panel, const std::vector<Pick>& picks, std::string& error)
{
    for (const auto& pick : picks) {
        // Taken before the pick, so the message names the selections this pick was tried against.
        const auto before = panel.lists();
        std::string why;
        if (panel.pick(pick.text, why))
            continue;
        // Picks from configure's --pick carry no option and are named by their text; the others
        // name their option and the current selections.
        if (pick.option.empty())
            error = "--pick \"" + Abridged(pick.text) + "\": " + why;
        else
            error = pick.option + " is not offered at " + SelectedTexts(before) + " (" + why + ")";
        return false;
    }
    return true;
}

std::unique_ptr<EncoderPlugin> LoadForMode(const std::string& name, int mode,
                                           std::string& pluginPath, int& status)
{
    pluginPath = ResolvePluginPath(name);
    if (pluginPath.empty()) {
        status = UsageError("plug-in not found: " + Abridged(name));
        return nullptr;
    }
    std::string error;
    auto plugin = LoadEncoderPlugin(pluginPath, error);
    if (!plugin) {
        PrintError(error);
        status = ExitFailed;
        return nullptr;
    }
    const auto modes = plugin->modes();
    // A mode the plug-in does not offer is a usage error, so it gets the usage status and not
    // ExitFailed.
    if (std::find(modes.begin(), modes.end(), mode) == modes.end()) {
        status = UsageError("--mode " + std::to_string(mode) + " is not an output choice of " +
                            PluginName(pluginPath) + " (see 'riplhost list')");
        return nullptr;
    }
    return plugin;
}

}  // namespace riplhost
