// The plug-in's exports, bound by the host by their decorated names, and the library
// entry routine.
#include "aac_encode.h"
#include "aac_encode_context.h"
#include "aacplug_exports.h"
#include "config_panel.h"
#include "drivers_and_tables.h"
#include "plugin_lifecycle.h"
#include "win32/win32.h"

// The plug-in's own module handle; the settings panel creates its dialog from it.
HMODULE PluginModuleHandle = nullptr;

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        PluginModuleHandle = module;
    return TRUE;
}

PLATFORM_LIBRARY_ENTRY_ROUTINE(DllMain)

// Every export runs behind the barrier: the host is a C program, and an exception that
// left a call would end it. Each answers its own failure instead.

using AacEncodeLifecycle = EncodeLifecycle<AacEncodeContext, ReleaseAacEncode>;

PLUGIN_EXPORT bool AACPLUG_Initialize(EncoderMode mode, RIPLDRIVER** driver)
{
    return ExportBarrier(false, [&] {
        // The host lists modes 0..9 only; any other value gets no record.
        RIPLDRIVER* record = DriverForMode(mode);
        if (!record || !driver)
            return false;
        *driver = record;
        return true;
    });
}

PLUGIN_EXPORT unsigned long AACPLUG_GetFormatSize(EncoderMode)
{
    return ExportBarrier(static_cast<unsigned long>(SettingsRecordSize),
                         [] { return static_cast<unsigned long>(SettingsRecordSize); });
}

PLUGIN_EXPORT void AACPLUG_OpenConfig(EncoderMode mode, HWND parent, void** panel, void* stored,
                                      HFONT font, int dpi)
{
    OpenPanel<AacConfigPanel>(panel,
                              [&] { OpenAacConfigPanel(mode, parent, panel, stored, font, dpi); });
}

PLUGIN_EXPORT void AACPLUG_GetFormat(EncoderMode, void* panel, void* format)
{
    ExportBarrierWithoutResult([&] { CopyAacConfigPanelFormat(panel, format); });
}

PLUGIN_EXPORT void AACPLUG_CloseConfig(EncoderMode, void* panel)
{
    ExportBarrierWithoutResult([&] { CloseAacConfigPanel(panel); });
}

PLUGIN_EXPORT bool AACPLUG_ReplayGain(EncoderMode mode)
{
    return ExportBarrier(false, [&] { return IsDolbyPulseMode(mode); });
}

PLUGIN_EXPORT void AACPLUG_GetInputFormat(EncoderMode mode, void* format,
                                          unsigned long* sampleFormat, unsigned long* channels,
                                          unsigned long* sampleRate, unsigned long* bits)
{
    ExportBarrierWithoutResult(
        [&] { NegotiateAacInputFormat(mode, format, sampleFormat, channels, sampleRate, bits); });
}

PLUGIN_EXPORT int AACPLUG_InitCompress3(EncoderMode mode, wchar_t* path, void* format,
                                        unsigned long* sampleFormat, unsigned long* channels,
                                        unsigned long* sampleRate, unsigned long* bits,
                                        ID3Helper* tags, void** handle)
{
    return AacEncodeLifecycle::Open(handle, [&] {
        return OpenAacEncode(mode, path, format, sampleFormat, channels, sampleRate, bits, tags,
                             handle);
    });
}

PLUGIN_EXPORT int AACPLUG_Compress(EncoderMode mode, void* pcm, unsigned long bytes, void* handle)
{
    return AacEncodeLifecycle::Compress(handle,
                                        [&] { return CompressAacPcm(mode, pcm, bytes, handle); });
}

PLUGIN_EXPORT int AACPLUG_DeinitCompress(EncoderMode mode, bool finished, void* handle,
                                         bool* gainFlag, RIPLREPLAYGAIN* gain)
{
    return AacEncodeLifecycle::Close(
        finished, handle, [&] { return CloseAacEncode(mode, finished, handle, gainFlag, gain); });
}
