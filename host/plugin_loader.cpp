/*
 * Loads an encoder plug-in library and tells its family by which initialize entry point it
 * exports. It then binds all nine entry points to typed function pointers and adapts both families
 * to the common EncoderPlugin interface. AAC entries take an EncoderMode first; the lossless
 * family has the single mode 0, and the mode argument never reaches it. The plug-in object owns
 * the library handle, so dropping the object, including after a failed bind, closes the library.
 * The file also lists the output choices per mode and resolves the names aacplug and lossplug to
 * library files beside the executable or in a sibling lib folder.
 */
#include "plugin_loader.h"

#include <filesystem>

#include "aacplug_exports.h"
#include "host_platform.h"
#include "lossplug_exports.h"
#include "plugin_exports.h"
#include "text_conversion.h"

namespace riplhost {
namespace {

class AacPlugin final : public EncoderPlugin {
public:
    AacPlugin(void* library, std::string path)
        : EncoderPlugin(library, PluginFamily::Aac, std::move(path))
    {
    }

    // Goes through all nine entry points before answering, so missing can name every absent one at
    // once. It is true only when missing is still empty afterwards, so it must come in empty.
    bool bind(std::string& missing)
    {
        bindSymbol(initialize_, exports::AacInitialize, missing);
        bindSymbol(formatSize_, exports::AacGetFormatSize, missing);
        bindSymbol(openConfig_, exports::AacOpenConfig, missing);
        bindSymbol(getFormat_, exports::AacGetFormat, missing);
        bindSymbol(closeConfig_, exports::AacCloseConfig, missing);
        bindSymbol(inputFormat_, exports::AacGetInputFormat, missing);
        bindSymbol(open_, exports::AacInitCompress3, missing);
        bindSymbol(compress_, exports::AacCompress, missing);
        bindSymbol(deinit_, exports::AacDeinitCompress, missing);
        return missing.empty();
    }

    // Each of the ten modes becomes an EncoderMode; outputChoices keeps only those whose
    // initialize succeeds and yields a driver.
    std::vector<int> modes() const override { return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}; }
    bool initialize(int mode, RIPLDRIVER** driver) override
    {
        return initialize_(EncoderMode(mode), driver);
    }
    unsigned long formatSize(int mode) override { return formatSize_(EncoderMode(mode)); }
    void openConfig(int mode, HWND parent, void** panel, void* stored, HFONT font, int dpi) override
    {
        openConfig_(EncoderMode(mode), parent, panel, stored, font, dpi);
    }
    void getFormat(int mode, void* panel, void* record) override
    {
        getFormat_(EncoderMode(mode), panel, record);
    }
    void closeConfig(int mode, void* panel) override { closeConfig_(EncoderMode(mode), panel); }
    void getInputFormat(int mode, void* record, PcmFormat& f) override
    {
        // The plug-in writes the format it wants straight into the fields of f.
        inputFormat_(EncoderMode(mode), record, &f.sampleFormat, &f.channels, &f.sampleRate,
                     &f.bits);
    }
    int initCompress(int mode, wchar_t* path, void* record, PcmFormat& f, ID3Helper* tags,
                     void** handle) override
    {
        // The same fields go in again, so the plug-in can settle the format when the encode opens.
        return open_(EncoderMode(mode), path, record, &f.sampleFormat, &f.channels, &f.sampleRate,
                     &f.bits, tags, handle);
    }
    int compress(int mode, void* pcm, unsigned long bytes, void* handle) override
    {
        return compress_(EncoderMode(mode), pcm, bytes, handle);
    }
    int deinitCompress(int mode, bool finished, void* handle, bool* gainFlag,
                       RIPLREPLAYGAIN* gain) override
    {
        return deinit_(EncoderMode(mode), finished, handle, gainFlag, gain);
    }

private:
    // Each pointer is typed after its declaration in aacplug_exports.h and stays null until bind
    // finds its symbol.
    decltype(&AACPLUG_Initialize) initialize_ = nullptr;
    decltype(&AACPLUG_GetFormatSize) formatSize_ = nullptr;
    decltype(&AACPLUG_OpenConfig) openConfig_ = nullptr;
    decltype(&AACPLUG_GetFormat) getFormat_ = nullptr;
    decltype(&AACPLUG_CloseConfig) closeConfig_ = nullptr;
    decltype(&AACPLUG_GetInputFormat) inputFormat_ = nullptr;
    decltype(&AACPLUG_InitCompress3) open_ = nullptr;
    decltype(&AACPLUG_Compress) compress_ = nullptr;
    decltype(&AACPLUG_DeinitCompress) deinit_ = nullptr;
};

class LosslessPlugin final : public EncoderPlugin {
public:
    LosslessPlugin(void* library, std::string path)
        : EncoderPlugin(library, PluginFamily::Lossless, std::move(path))
    {
    }

    bool bind(std::string& missing)
    {
        bindSymbol(initialize_, exports::LossInitialize, missing);
        bindSymbol(formatSize_, exports::LossGetFormatSize, missing);
        bindSymbol(openConfig_, exports::LossOpenConfig, missing);
        bindSymbol(getFormat_, exports::LossGetFormat, missing);
        bindSymbol(closeConfig_, exports::LossCloseConfig, missing);
        bindSymbol(inputFormat_, exports::LossGetInputFormat, missing);
        bindSymbol(open_, exports::LossInitCompress3, missing);
        bindSymbol(compress_, exports::LossCompress, missing);
        bindSymbol(deinit_, exports::LossDeinitCompress, missing);
        return missing.empty();
    }

    // Only mode 0 is offered, and every mode argument below is ignored.
    std::vector<int> modes() const override { return {0}; }
    bool initialize(int, RIPLDRIVER** driver) override { return initialize_(driver); }
    unsigned long formatSize(int) override { return formatSize_(); }
    void openConfig(int, HWND parent, void** panel, void* stored, HFONT font, int dpi) override
    {
        openConfig_(parent, panel, stored, font, dpi);
    }
    void getFormat(int, void* panel, void* record) override { getFormat_(panel, record); }
    void closeConfig(int, void* panel) override { closeConfig_(panel); }
    void getInputFormat(int, void* record, PcmFormat& f) override
    {
        inputFormat_(record, &f.sampleFormat, &f.channels, &f.sampleRate, &f.bits);
    }
    int initCompress(int, wchar_t* path, void* record, PcmFormat& f, ID3Helper* tags,
                     void** handle) override
    {
        return open_(path, record, &f.sampleFormat, &f.channels, &f.sampleRate, &f.bits, tags,
                     handle);
    }
    int compress(int, void* pcm, unsigned long bytes, void* handle) override
    {
        return compress_(pcm, bytes, handle);
    }
    // This family reports no replay gain: gainFlag and gain are left as the caller set them.
    int deinitCompress(int, bool finished, void* handle, bool*, RIPLREPLAYGAIN*) override
    {
        return deinit_(finished, handle);
    }

private:
    decltype(&RIPL_Initialize) initialize_ = nullptr;
    decltype(&RIPL_GetFormatSize) formatSize_ = nullptr;
    decltype(&RIPL_OpenConfig) openConfig_ = nullptr;
    decltype(&RIPL_GetFormat) getFormat_ = nullptr;
    decltype(&RIPL_CloseConfig) closeConfig_ = nullptr;
    decltype(&RIPL_GetInputFormat) inputFormat_ = nullptr;
    decltype(&RIPL_InitCompress3) open_ = nullptr;
    decltype(&RIPL_Compress) compress_ = nullptr;
    decltype(&RIPL_DeinitCompress) deinit_ = nullptr;
};

}  // namespace

// Takes over the library handle; the destructor closes it.
EncoderPlugin::EncoderPlugin(void* library, PluginFamily family, std::string path)
    : library_(library), family_(family), path_(std::move(path))
{
}

EncoderPlugin::~EncoderPlugin()
{
    if (library_)
        platform::CloseLibrary(library_);
}

// Appends each name it cannot find to a comma-separated list: a first miss of A gives "A", a
// second of B gives "A, B".
void* EncoderPlugin::symbol(const char* name, std::string& missing) const
{
    void* address = platform::FindSymbol(library_, name);
    if (!address)
        missing += std::string(missing.empty() ? "" : ", ") + name;
    return address;
}

std::vector<OutputChoice> EncoderPlugin::outputChoices()
{
    std::vector<OutputChoice> choices;
    // A mode whose initialize fails or leaves the driver null is skipped. Description and
    // extension are converted from UTF-16 at once, so the choice keeps its own copies.
    for (int mode : modes()) {
        RIPLDRIVER* driver = nullptr;
        if (!initialize(mode, &driver) || !driver)
            continue;
        choices.push_back({mode, Utf16ToUtf8(driver->description), Utf16ToUtf8(driver->extension)});
    }
    return choices;
}

std::unique_ptr<EncoderPlugin> LoadEncoderPlugin(const std::string& path, std::string& error)
{
    std::string why;
    void* library = platform::OpenLibrary(path, why);
    if (!library) {
        error = "cannot load plug-in " + path + ": " + why;
        return nullptr;
    }
    std::string missing;
    // The AAC probe comes first, so a library exporting both initialize names is taken as an AAC
    // plug-in.
    if (platform::FindSymbol(library, exports::AacInitialize)) {
        auto plugin = std::make_unique<AacPlugin>(library, path);
        if (plugin->bind(missing))
            return plugin;
    } else if (platform::FindSymbol(library, exports::LossInitialize)) {
        auto plugin = std::make_unique<LosslessPlugin>(library, path);
        if (plugin->bind(missing))
            return plugin;
    } else {
        // No plug-in object owns the handle on this path, so it is closed here.
        platform::CloseLibrary(library);
        error = path + " is not an encoder plug-in (it exports neither AACPLUG_Initialize nor "
                       "RIPL_Initialize)";
        return nullptr;
    }
    // The plug-in object closed the library when it went out of scope.
    error = path + " lacks the entry points " + missing;
    return nullptr;
}

// The executable's own folder comes first, then lib beside it. Nothing is returned when the
// executable's folder is unknown.
std::vector<std::string> PluginSearchFolders()
{
    const std::string folder = platform::ExecutableFolder();
    if (folder.empty())
        return {};
    return {folder, Utf8Of(PathOf(folder).parent_path() / "lib")};
}

std::string ResolvePluginPath(const std::string& nameOrPath)
{
    // Only these two bare names are searched for; the first folder holding the platform's file
    // name for them wins, and an empty result means none was found.
    if (nameOrPath == "aacplug" || nameOrPath == "lossplug") {
        for (const auto& folder : PluginSearchFolders()) {
            auto candidate = PathOf(folder) / PathOf(platform::LibraryFileName(nameOrPath));
            if (std::filesystem::exists(candidate))
                return Utf8Of(candidate);
        }
        return {};
    }
    std::error_code ec;
    // Any other string must name an existing regular file; the error_code overloads report failure
    // as an empty string instead of throwing.
    if (!std::filesystem::is_regular_file(PathOf(nameOrPath), ec))
        return {};
    // dlopen searches the library path for a bare name; a path with a slash is taken as is.
    return Utf8Of(std::filesystem::absolute(PathOf(nameOrPath), ec));
}

}  // namespace riplhost
