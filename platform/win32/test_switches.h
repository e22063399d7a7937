// The test switches and queries of this layer, on every platform: tests use them to run
// fallbacks and failure paths and to see what a panel leaves behind. Included through
// win32.h.
#pragma once

#ifndef RC_INVOKED
extern "C" {
#ifndef _WIN32
// The procedure this layer's GetProcAddress does not find from now on (null restores every
// name), so that tests can run the fallbacks of code that looks procedures up. The
// system's GetProcAddress cannot be switched: on Windows such tests pass a look-up of
// their own.
PLATFORM_LAYER_API void PlatformHideProcedure(const char* procName);
PLATFORM_LAYER_API bool PlatformProcedureHidden(const char* procName);
#endif

// The named function (one of "CreateDialogParamA", "LoadImageA", "GetDIBits", "SetDIBits")
// fails from now on, after succeeding succeedingCalls more times; null restores every
// function. FALSE for another name, and always on Windows, whose functions cannot be
// made to fail.
PLATFORM_LAYER_API BOOL PlatformFailFunction(const char* functionName, unsigned succeedingCalls);
// Windows, device contexts and bitmaps alive now (stock objects not counted), so that
// tests can see what a panel leaves behind. On Windows the system counts: the live windows
// of the calling thread and the process's GDI objects.
PLATFORM_LAYER_API DWORD PlatformLiveWindowCount(void);
PLATFORM_LAYER_API DWORD PlatformLiveGdiObjectCount(void);
}

#ifdef _WIN32
// The module holding an address, as tests ask this layer elsewhere (win32/kernel.h).
HMODULE PlatformModuleOf(const void* addressInModule);
#endif
#endif  // RC_INVOKED
