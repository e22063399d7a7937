// The plug-in's exports, bound by the host by their decorated names, and the library
// entry routine.
#include "aac_encode.h"
#include "aacplug_exports.h"
#include "config_panel.h"
#include "drivers_and_tables.h"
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

PLUGIN_EXPORT bool AACPLUG_Initialize(EncoderMode mode, RIPLDRIVER** driver)
{
    // The host lists modes 0..9 only; any other value gets no record.
    RIPLDRIVER* record = DriverForMode(mode);
    if (!record || !driver)
        return false;
    *driver = record;
    return true;
}

PLUGIN_EXPORT unsigned long AACPLUG_GetFormatSize(EncoderMode)
{
    return SettingsRecordSize;
}

PLUGIN_EXPORT void AACPLUG_OpenConfig(EncoderMode mode, HWND parent, void** panel, void* stored,
                                      HFONT font, int dpi)
{
    OpenAacConfigPanel(mode, parent, panel, stored, font, dpi);
}

PLUGIN_EXPORT void AACPLUG_GetFormat(EncoderMode, void* panel, void* format)
{
    CopyAacConfigPanelFormat(panel, format);
}

PLUGIN_EXPORT void AACPLUG_CloseConfig(EncoderMode, void* panel)
{
    CloseAacConfigPanel(panel);
}

PLUGIN_EXPORT bool AACPLUG_ReplayGain(EncoderMode mode)
{
    return IsDolbyPulseMode(mode);
}

PLUGIN_EXPORT void AACPLUG_GetInputFormat(EncoderMode mode, void* format,
                                          unsigned long* sampleFormat, unsigned long* channels,
                                          unsigned long* sampleRate, unsigned long* bits)
{
    NegotiateAacInputFormat(mode, format, sampleFormat, channels, sampleRate, bits);
}

PLUGIN_EXPORT int AACPLUG_InitCompress3(EncoderMode mode, wchar_t* path, void* format,
                                        unsigned long* sampleFormat, unsigned long* channels,
                                        unsigned long* sampleRate, unsigned long* bits,
                                        ID3Helper* tags, void** handle)
{
    return OpenAacEncode(mode, path, format, sampleFormat, channels, sampleRate, bits, tags,
                         handle);
}

PLUGIN_EXPORT int AACPLUG_Compress(EncoderMode mode, void* pcm, unsigned long bytes, void* handle)
{
    return CompressAacPcm(mode, pcm, bytes, handle);
}

PLUGIN_EXPORT int AACPLUG_DeinitCompress(EncoderMode mode, bool finished, void* handle,
                                         bool* gainFlag, RIPLREPLAYGAIN* gain)
{
    return CloseAacEncode(mode, finished, handle, gainFlag, gain);
}
