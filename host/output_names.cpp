#include "output_names.h"

#include <filesystem>
#include <set>

#include "encode_job.h"
#include "host_platform.h"
#include "text_conversion.h"

namespace fs = std::filesystem;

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

bool NameOutputs(const std::vector<std::string>& inputs, const std::string& output,
                 const TagOptions& tags, const std::string& extension,
                 std::vector<std::string>& bases, std::string& error)
{
    bases.clear();
    std::error_code ec;
    const bool toFolder = fs::is_directory(PathOf(output), ec);
    if (inputs.size() > 1 && !toFolder) {
        error = "with several inputs, -o must be an existing folder";
        return false;
    }
    if (!toFolder && (output.back() == '/' || PathOf(output).filename() == "." ||
                      PathOf(output).filename() == "..")) {
        error = "-o " + output + " is not an existing folder";
        return false;
    }
    std::set<std::string> seen;
    for (const auto& input : inputs) {
        fs::path base;
        if (toFolder) {
            const auto title = tags.text("UTF8_Title");
            std::string name =
                (inputs.size() == 1 && title && !title->empty() && *title != "." && *title != "..")
                    ? SafeFileName(*title)
                    : Utf8Of(PathOf(input).stem());
            base = PathOf(output) / PathOf(name);
        } else {
            base = PathOf(output);
        }
        base = fs::absolute(base, ec).lexically_normal();
        std::wstring wide;
        if (!Utf8ToWide(Utf8Of(base), wide)) {
            error = "the output path " + Utf8Of(base) + " is not valid UTF-8";
            return false;
        }
        if (!seen.insert(Utf8Of(base)).second) {
            error = "two inputs would be written to " + Utf8Of(base);
            return false;
        }
        bases.push_back(Utf8Of(base));
    }

    // An output written over an input would destroy the audio it is made from.
    for (const auto& base : bases) {
        for (const std::string name : {base + extension, base + extension + TemporarySuffix}) {
            for (const auto& input : inputs) {
                std::error_code ignored;
                if (fs::equivalent(PathOf(input), PathOf(name), ignored)) {
                    error = input + " would be written over by the encode, whose output is " +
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
