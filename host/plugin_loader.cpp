#include "plugin_loader.h"

#include <filesystem>

#include "host_platform.h"
#include "plugin_exports.h"
#include "text_conversion.h"

namespace riplhost {
namespace {

// aacplug's entry points as the host calls them; EncoderMode is an int-sized enum.
enum AacMode : int {};
using AacInitializeFn = bool (*)(AacMode, RIPLDRIVER**);
using AacGetFormatSizeFn = unsigned long (*)(AacMode);
using AacOpenConfigFn = void (*)(AacMode, HWND, void**, void*, HFONT, int);
using AacGetFormatFn = void (*)(AacMode, void*, void*);
using AacCloseConfigFn = void (*)(AacMode, void*);
using AacGetInputFormatFn = void (*)(AacMode, void*, unsigned long*, unsigned long*, unsigned long*,
                                     unsigned long*);
using AacInitCompress3Fn = int (*)(AacMode, wchar_t*, void*, unsigned long*, unsigned long*,
                                   unsigned long*, unsigned long*, ID3Helper*, void**);
using AacCompressFn = int (*)(AacMode, void*, unsigned long, void*);
using AacDeinitCompressFn = int (*)(AacMode, bool, void*, bool*, RIPLREPLAYGAIN*);

using LossInitializeFn = bool (*)(RIPLDRIVER**);
using LossGetFormatSizeFn = unsigned long (*)();
using LossOpenConfigFn = void (*)(HWND, void**, void*, HFONT, int);
using LossGetFormatFn = void (*)(void*, void*);
using LossCloseConfigFn = void (*)(void*);
using LossGetInputFormatFn = void (*)(void*, unsigned long*, unsigned long*, unsigned long*,
                                      unsigned long*);
using LossInitCompress3Fn = int (*)(wchar_t*, void*, unsigned long*, unsigned long*, unsigned long*,
                                    unsigned long*, ID3Helper*, void**);
using LossCompressFn = int (*)(void*, unsigned long, void*);
using LossDeinitCompressFn = int (*)(bool, void*);

class AacPlugin final : public EncoderPlugin {
public:
    AacPlugin(void* library, std::string path)
        : EncoderPlugin(library, PluginFamily::Aac, std::move(path))
    {
    }

    bool bind(std::string& missing)
    {
        initialize_ = reinterpret_cast<AacInitializeFn>(symbol(exports::AacInitialize, missing));
        formatSize_ =
            reinterpret_cast<AacGetFormatSizeFn>(symbol(exports::AacGetFormatSize, missing));
        openConfig_ = reinterpret_cast<AacOpenConfigFn>(symbol(exports::AacOpenConfig, missing));
        getFormat_ = reinterpret_cast<AacGetFormatFn>(symbol(exports::AacGetFormat, missing));
        closeConfig_ = reinterpret_cast<AacCloseConfigFn>(symbol(exports::AacCloseConfig, missing));
        inputFormat_ =
            reinterpret_cast<AacGetInputFormatFn>(symbol(exports::AacGetInputFormat, missing));
        open_ = reinterpret_cast<AacInitCompress3Fn>(symbol(exports::AacInitCompress3, missing));
        compress_ = reinterpret_cast<AacCompressFn>(symbol(exports::AacCompress, missing));
        deinit_ =
            reinterpret_cast<AacDeinitCompressFn>(symbol(exports::AacDeinitCompress, missing));
        return missing.empty();
    }

    std::vector<int> modes() const override { return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}; }
    bool initialize(int mode, RIPLDRIVER** driver) override
    {
        return initialize_(AacMode(mode), driver);
    }
    unsigned long formatSize(int mode) override { return formatSize_(AacMode(mode)); }
    void openConfig(int mode, HWND parent, void** panel, void* stored, HFONT font, int dpi) override
    {
        openConfig_(AacMode(mode), parent, panel, stored, font, dpi);
    }
    void getFormat(int mode, void* panel, void* record) override
    {
        getFormat_(AacMode(mode), panel, record);
    }
    void closeConfig(int mode, void* panel) override { closeConfig_(AacMode(mode), panel); }
    void getInputFormat(int mode, void* record, PcmFormat& f) override
    {
        inputFormat_(AacMode(mode), record, &f.sampleFormat, &f.channels, &f.sampleRate, &f.bits);
    }
    int initCompress(int mode, wchar_t* path, void* record, PcmFormat& f, ID3Helper* tags,
                     void** handle) override
    {
        return open_(AacMode(mode), path, record, &f.sampleFormat, &f.channels, &f.sampleRate,
                     &f.bits, tags, handle);
    }
    int compress(int mode, void* pcm, unsigned long bytes, void* handle) override
    {
        return compress_(AacMode(mode), pcm, bytes, handle);
    }
    int deinitCompress(int mode, bool finished, void* handle, bool* gainFlag,
                       RIPLREPLAYGAIN* gain) override
    {
        return deinit_(AacMode(mode), finished, handle, gainFlag, gain);
    }

private:
    AacInitializeFn initialize_ = nullptr;
    AacGetFormatSizeFn formatSize_ = nullptr;
    AacOpenConfigFn openConfig_ = nullptr;
    AacGetFormatFn getFormat_ = nullptr;
    AacCloseConfigFn closeConfig_ = nullptr;
    AacGetInputFormatFn inputFormat_ = nullptr;
    AacInitCompress3Fn open_ = nullptr;
    AacCompressFn compress_ = nullptr;
    AacDeinitCompressFn deinit_ = nullptr;
};

class LosslessPlugin final : public EncoderPlugin {
public:
    LosslessPlugin(void* library, std::string path)
        : EncoderPlugin(library, PluginFamily::Lossless, std::move(path))
    {
    }

    bool bind(std::string& missing)
    {
        initialize_ = reinterpret_cast<LossInitializeFn>(symbol(exports::LossInitialize, missing));
        formatSize_ =
            reinterpret_cast<LossGetFormatSizeFn>(symbol(exports::LossGetFormatSize, missing));
        openConfig_ = reinterpret_cast<LossOpenConfigFn>(symbol(exports::LossOpenConfig, missing));
        getFormat_ = reinterpret_cast<LossGetFormatFn>(symbol(exports::LossGetFormat, missing));
        closeConfig_ =
            reinterpret_cast<LossCloseConfigFn>(symbol(exports::LossCloseConfig, missing));
        inputFormat_ =
            reinterpret_cast<LossGetInputFormatFn>(symbol(exports::LossGetInputFormat, missing));
        open_ = reinterpret_cast<LossInitCompress3Fn>(symbol(exports::LossInitCompress3, missing));
        compress_ = reinterpret_cast<LossCompressFn>(symbol(exports::LossCompress, missing));
        deinit_ =
            reinterpret_cast<LossDeinitCompressFn>(symbol(exports::LossDeinitCompress, missing));
        return missing.empty();
    }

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
    int deinitCompress(int, bool finished, void* handle, bool*, RIPLREPLAYGAIN*) override
    {
        return deinit_(finished, handle);
    }

private:
    LossInitializeFn initialize_ = nullptr;
    LossGetFormatSizeFn formatSize_ = nullptr;
    LossOpenConfigFn openConfig_ = nullptr;
    LossGetFormatFn getFormat_ = nullptr;
    LossCloseConfigFn closeConfig_ = nullptr;
    LossGetInputFormatFn inputFormat_ = nullptr;
    LossInitCompress3Fn open_ = nullptr;
    LossCompressFn compress_ = nullptr;
    LossDeinitCompressFn deinit_ = nullptr;
};

}  // namespace

EncoderPlugin::EncoderPlugin(void* library, PluginFamily family, std::string path)
    : library_(library), family_(family), path_(std::move(path))
{
}

EncoderPlugin::~EncoderPlugin()
{
    if (library_)
        platform::CloseLibrary(library_);
}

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
    if (platform::FindSymbol(library, exports::AacInitialize)) {
        auto plugin = std::make_unique<AacPlugin>(library, path);
        if (plugin->bind(missing))
            return plugin;
    } else if (platform::FindSymbol(library, exports::LossInitialize)) {
        auto plugin = std::make_unique<LosslessPlugin>(library, path);
        if (plugin->bind(missing))
            return plugin;
    } else {
        platform::CloseLibrary(library);
        error = path + " is not an encoder plug-in (it exports neither AACPLUG_Initialize nor "
                       "RIPL_Initialize)";
        return nullptr;
    }
    // The plug-in object closed the library when it went out of scope.
    error = path + " lacks the entry points " + missing;
    return nullptr;
}

std::vector<std::string> PluginSearchFolders()
{
    const std::string folder = platform::ExecutableFolder();
    if (folder.empty())
        return {};
    return {folder, Utf8Of(PathOf(folder).parent_path() / "lib")};
}

std::string ResolvePluginPath(const std::string& nameOrPath)
{
    if (nameOrPath == "aacplug" || nameOrPath == "lossplug") {
        for (const auto& folder : PluginSearchFolders()) {
            auto candidate = PathOf(folder) / PathOf(platform::LibraryFileName(nameOrPath));
            if (std::filesystem::exists(candidate))
                return Utf8Of(candidate);
        }
        return {};
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(PathOf(nameOrPath), ec))
        return {};
    // dlopen searches the library path for a bare name; a path with a slash is taken as is.
    return Utf8Of(std::filesystem::absolute(PathOf(nameOrPath), ec));
}

}  // namespace riplhost
