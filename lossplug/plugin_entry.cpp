// What the host binds by name: the driver record, the size of the settings record and
// the negotiation. The encode entry points are in lossless_encode.cpp.
#include "export_barrier.h"
#include "lossless_format.h"
#include "lossplug_exports.h"
#include "plugin_module.h"

namespace {

// The blank in the description is U+00A0 NO-BREAK SPACE, as the host has always listed it.
const char16_t DriverDescription[] = u".m4a\u00A0(Apple Lossless)";
const char16_t DriverExtension[] = u".m4a";
RIPLDRIVER LosslessDriver = {DriverDescription, DriverExtension};

}  // namespace

HMODULE PluginModuleHandle = nullptr;

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH)
        PluginModuleHandle = module;
    return TRUE;
}
PLATFORM_LIBRARY_ENTRY_ROUTINE(DllMain)

// These exports too run behind the barrier (see lossless_encode.cpp).

extern "C" PLUGIN_EXPORT bool RIPL_Initialize(RIPLDRIVER** driver)
{
    return ExportBarrier(false, [&] {
        if (!driver)
            return false;
        *driver = &LosslessDriver;
        return true;
    });
}

extern "C" PLUGIN_EXPORT unsigned long RIPL_GetFormatSize(void)
{
    return ExportBarrier(static_cast<unsigned long>(sizeof(LosslessFormat)),
                         [] { return static_cast<unsigned long>(sizeof(LosslessFormat)); });
}

extern "C" PLUGIN_EXPORT void RIPL_GetInputFormat(void* format, unsigned long* sampleFormat,
                                                  unsigned long* channels,
                                                  unsigned long* sampleRate, unsigned long* bits)
{
    ExportBarrierWithoutResult(
        [&] { NegotiateLosslessInputFormat(format, sampleFormat, channels, sampleRate, bits); });
}
