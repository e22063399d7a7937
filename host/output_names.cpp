#include "output_names.h"

#include <optional>

#include "encode_job.h"
#include "host_platform.h"
#include "mp4_optimize.h"
#include "text_conversion.h"

namespace riplhost {

std::string SafeFileName(std::string name)
{
    for (char& c : name)
        if (platform::ForbiddenInFileName(c))
            c = '_';
    if (platform::ReservedForDevice(name))
        name.insert(0, 1, '_');
    return name;
}

bool IsWindowsDeviceName(const std::string& fileName)
{
    // The system reads the device name before the first dot, without trailing spaces: the
    // extension the plug-in appends does not help.
    std::string stem = fileName.substr(0, fileName.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    std::string upper;
    for (char c : stem)
        upper += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
        upper == "CONOUT$")
        return true;
    if (upper.rfind("COM", 0) != 0 && upper.rfind("LPT", 0) != 0)
        return false;
    const std::string number = upper.substr(3);
    // Superscript one, two and three in UTF-8.
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

namespace {

// Whether a name, as the system stores it, is a file's own: not nothing, and not "." or
// "..", which name folders.
bool NamesAFile(const std::string& name)
{
    const std::string stored = platform::StoredFileName(name);
    return !stored.empty() && stored != "." && stored != "..";
}

std::string OwnName(const std::string& path)
{
    return path.substr(platform::FolderPartLength(path));
}

// A file name without its extension: "a.b.wav" gives "a.b"; ".wav" and ".." have none.
std::string Stem(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos || dot == 0 || name == "..") ? name : name.substr(0, dot);
}

// An input's output name in the -o folder: the title (given for a single input), else the
// input's name without extension, else with it; the first that is a file's own name once
// the system has stored it (on Windows a title of dots and spaces is stored as nothing).
bool NameInFolder(const std::string& input, const std::optional<std::string>& title,
                  std::string& name, std::string& error)
{
    const std::string inputName = OwnName(input);
    std::vector<std::string> candidates;
    if (title)
        candidates.push_back(SafeFileName(*title));
    candidates.push_back(Stem(inputName));
    candidates.push_back(inputName);
    for (auto& candidate : candidates) {
        if (NamesAFile(candidate)) {
            name = std::move(candidate);
            return true;
        }
    }
    error = "no output name can be made from " + input + " in the -o folder; give -o the name";
    return false;
}

// The names the encode of one output may write or remove beside it: the file, its working
// file and the MPEG-4 optimisation pass's temporary files, whose leftovers the pass removes.
std::vector<std::string> NamesTouchedBy(const std::string& finalName)
{
    std::vector<std::string> names = {finalName, finalName + TemporarySuffix};
    for (unsigned attempt = 0; attempt < MP4OptimizeTempNames; ++attempt)
        names.push_back(MP4OptimizeTempName(finalName, attempt));
    return names;
}

}  // namespace

bool NameOutputs(const std::vector<std::string>& inputs, const std::string& output,
                 const TagOptions& tags, const std::string& extension,
                 std::vector<std::string>& bases, std::string& error)
{
    bases.clear();
    const bool toFolder = platform::IsFolder(output);
    if (inputs.size() > 1 && !toFolder) {
        error = "with several inputs, -o must be an existing folder";
        return false;
    }
    // A trailing separator, "." or ".." (or, on Windows, a name the system stores as nothing)
    // names a folder, on every system alike: it is never created here.
    const bool endsInSeparator = platform::IsPathSeparator(output.back());
    if (!toFolder && (endsInSeparator || !NamesAFile(OwnName(output)))) {
        error = "-o " + output + " is not an existing folder";
        return false;
    }
    // The folder as the system resolves it, so that the names join it and nothing else.
    std::string folder;
    if (toFolder && !platform::AbsolutePath(output, folder, error))
        return false;
    const std::optional<std::string> title =
        inputs.size() == 1 ? tags.text("UTF8_Title") : std::nullopt;
    for (const auto& input : inputs) {
        std::string path = output;
        if (toFolder) {
            std::string name;
            if (!NameInFolder(input, title, name, error))
                return false;
            path = folder;
            if (!platform::IsPathSeparator(path.back()))
                path += platform::PathSeparator();
            path += name;
        }
        std::string base;
        if (!platform::AbsolutePath(path, base, error))
            return false;
        std::wstring wide;
        if (!Utf8ToWide(base, wide)) {
            error = "the output path " + base + " is not valid UTF-8";
            return false;
        }
        if (OwnName(base).empty()) {
            error = "-o " + output + " is not an existing folder";
            return false;
        }
        // Names the system takes for one file are one output (on Windows letter case and
        // the trailing dots and spaces it drops do not tell names apart).
        for (size_t earlier = 0; earlier < bases.size(); ++earlier) {
            if (platform::SameFileName(bases[earlier] + extension, base + extension)) {
                error = "two inputs would be written to " + base + extension + ": " +
                        inputs[earlier] + " and " + input;
                return false;
            }
        }
        bases.push_back(base);
    }

    // An output written over an input would destroy the audio it is made from.
    std::vector<std::optional<platform::FileIdentity>> inputFiles;
    for (const auto& input : inputs)
        inputFiles.push_back(platform::IdentityOf(input, true));
    for (const auto& base : bases) {
        for (const auto& name : NamesTouchedBy(base + extension)) {
            const auto file = platform::IdentityOf(name, true);
            if (!file)
                continue;
            for (size_t i = 0; i < inputs.size(); ++i) {
                if (inputFiles[i] == file) {
                    error = inputs[i] + " would be written over by the encode, whose output is " +
                            base + extension;
                    return false;
                }
            }
        }
    }

    for (const auto& base : bases) {
        const size_t units = Utf16Length(base + extension + TemporarySuffix);
        if (units > MaxOutputPathUnits) {
            error = "the output name " + base + extension + " is too long: with \"" +
                    TemporarySuffix + "\" it takes " + std::to_string(units) +
                    " UTF-16 units, and the plug-ins take at most " +
                    std::to_string(MaxOutputPathUnits) + " (the Windows path limit)";
            return false;
        }
    }
    return true;
}

}  // namespace riplhost
