// Loads an encoder plug-in and drives it through one interface, whichever family
// (aacplug with its EncoderMode, or lossplug with plain names) it belongs to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ripl_plugin.h"
#include "win32/win32.h"

struct ID3Helper;

namespace riplhost {

enum class PluginFamily { Aac, Lossless };

// The format the host must deliver, as the negotiation answers it.
struct PcmFormat {
    unsigned long sampleFormat = 0;  // SampleFormatInteger or SampleFormatFloat
    unsigned long channels = 0;
    unsigned long sampleRate = 0;
    unsigned long bits = 0;
};

struct OutputChoice {
    int mode = 0;
    std::string description;  // UTF-8
    std::string extension;    // UTF-8
};

// One loaded plug-in library. Every call is forwarded to the plug-in as is.
class EncoderPlugin {
public:
    virtual ~EncoderPlugin();

    PluginFamily family() const { return family_; }
    const std::string& path() const { return path_; }

    // The modes this plug-in offers (aacplug 0..9, lossplug only 0).
    virtual std::vector<int> modes() const = 0;
    virtual bool initialize(int mode, RIPLDRIVER** driver) = 0;
    virtual unsigned long formatSize(int mode) = 0;
    // The settings panel: open with the stored record or null, fetch the edited record,
    // close.
    virtual void openConfig(int mode, HWND parent, void** panel, void* stored, HFONT font,
                            int dpi) = 0;
    virtual void getFormat(int mode, void* panel, void* record) = 0;
    virtual void closeConfig(int mode, void* panel) = 0;
    virtual void getInputFormat(int mode, void* record, PcmFormat& format) = 0;
    virtual int initCompress(int mode, wchar_t* path, void* record, PcmFormat& format,
                             ID3Helper* tags, void** handle) = 0;
    virtual int compress(int mode, void* pcm, unsigned long bytes, void* handle) = 0;
    // gainFlag and gain go to aacplug only; either may be null.
    virtual int deinitCompress(int mode, bool finished, void* handle, bool* gainFlag,
                               RIPLREPLAYGAIN* gain) = 0;

    std::vector<OutputChoice> outputChoices();

protected:
    EncoderPlugin(void* library, PluginFamily family, std::string path);
    void* symbol(const char* name, std::string& missing) const;
    // Binds one entry point, typed as the plug-in's header declares it.
    template <typename Function>
    void bindSymbol(Function& entry, const char* name, std::string& missing) const
    {
        entry = reinterpret_cast<Function>(symbol(name, missing));
    }

    void* library_;
    PluginFamily family_;
    std::string path_;
};

// Opens the library at path and binds its entry points. On failure returns null
// and sets error to a message for the user.
std::unique_ptr<EncoderPlugin> LoadEncoderPlugin(const std::string& path, std::string& error);

// Where the host looks for its plug-ins: beside the executable and in ../lib.
std::vector<std::string> PluginSearchFolders();
// Resolves "aacplug", "lossplug" or a path to a library file; empty when not found.
std::string ResolvePluginPath(const std::string& nameOrPath);

}  // namespace riplhost
