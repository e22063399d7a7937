// The plug-in's exports, bound by the host by their plain names, and the library entry
// routine.
#include "config_panel.h"
#include "lossless_encode.h"
#include "lossless_encode_context.h"
#include "lossless_format.h"
#include "lossplug_exports.h"
#include "plugin_lifecycle.h"
#include "plugin_module.h"

// Set when the process attaches the library. The settings panel creates dialog 104 from this
// module's resources, so this stays null until then.
HMODULE PluginModuleHandle = nullptr;

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/)
{
    // Other reasons change nothing and still answer TRUE.
    if (reason == DLL_PROCESS_ATTACH)
        PluginModuleHandle = module;
    return TRUE;
}
PLATFORM_LIBRARY_ENTRY_ROUTINE(DllMain)

// Every export runs behind the barrier: the host is a C program, and an exception that
// left a call would end it. Each answers its own failure instead.

using LosslessEncodeLifecycle = EncodeLifecycle<LosslessEncodeContext, ReleaseLosslessEncode>;

extern "C" PLUGIN_EXPORT bool RIPL_Initialize(RIPLDRIVER** driver)
{
    // A null location answers false. Otherwise the host gets the static driver record, which holds
    // the description and the ".m4a" extension.
    return ExportBarrier(false, [&] {
        if (!driver)
            return false;
        *driver = &LosslessDriver;
        return true;
    });
}

extern "C" PLUGIN_EXPORT unsigned long RIPL_GetFormatSize(void)
{
    // The same size also serves as the barrier's fallback answer.
    return ExportBarrier(static_cast<unsigned long>(SettingsRecordSize),
                         [] { return static_cast<unsigned long>(SettingsRecordSize); });
}

extern "C" PLUGIN_EXPORT void RIPL_OpenConfig(HWND parent, void** panel, void* stored, HFONT font,
                                              int dpi)
{
    // When the record cannot be allocated, *panel is set to null, a handle that the get and close
    // calls ignore.
    OpenPanel<LosslessConfigPanel>(
        panel, [&] { OpenLosslessConfigPanel(parent, panel, stored, font, dpi); });
}

extern "C" PLUGIN_EXPORT void RIPL_GetFormat(void* panel, void* format)
{
    ExportBarrierWithoutResult([&] { CopyLosslessConfigPanelFormat(panel, format); });
}

extern "C" PLUGIN_EXPORT void RIPL_CloseConfig(void* panel)
{
    ExportBarrierWithoutResult([&] { CloseLosslessConfigPanel(panel); });
}

extern "C" PLUGIN_EXPORT void RIPL_GetInputFormat(void* format, unsigned long* sampleFormat,
                                                  unsigned long* channels,
                                                  unsigned long* sampleRate, unsigned long* bits)
{
    // Always answers 16-bit integer stereo. A stored non-zero rate wins; otherwise the host's rate
    // is mapped, so 88200, a multiple of 11025, becomes 44100.
    ExportBarrierWithoutResult(
        [&] { NegotiateLosslessInputFormat(format, sampleFormat, channels, sampleRate, bits); });
}

extern "C" PLUGIN_EXPORT int RIPL_InitCompress3(wchar_t* path, void* format,
                                                unsigned long* sampleFormat,
                                                unsigned long* channels, unsigned long* sampleRate,
                                                unsigned long* bits, ID3Helper* tags, void** handle)
{
    // When handle is non-null, *handle is set before any other failure (null on a refused format),
    // so the deinit can always release what it holds.
    return LosslessEncodeLifecycle::Open(handle, [&] {
        return OpenLosslessEncode(path, format, sampleFormat, channels, sampleRate, bits, tags,
                                  handle);
    });
}

extern "C" PLUGIN_EXPORT int RIPL_Compress(void* pcm, unsigned long bytes, void* handle)
{
    return LosslessEncodeLifecycle::Compress(
        handle, [&] { return CompressLosslessPcm(pcm, bytes, handle); });
}

extern "C" PLUGIN_EXPORT int RIPL_DeinitCompress(bool finished, void* handle)
{
    // Only a finished call whose open succeeded keeps a file. The context is released in every
    // case, so the handle is dead afterwards.
    return LosslessEncodeLifecycle::Close(finished, handle,
                                          [&] { return CloseLosslessEncode(finished, handle); });
}
