// A small shared library with a library entry routine, as each plug-in has one.
#include "win32/win32.h"

namespace {
HMODULE attachedModule = nullptr;
DWORD attachReason = 0xFFFFFFFFu;
int attachCount = 0;
}  // namespace

static BOOL WINAPI FixtureEntry(HINSTANCE module, DWORD reason, LPVOID)
{
    attachedModule = module;
    attachReason = reason;
    ++attachCount;
    return TRUE;
}
PLATFORM_LIBRARY_ENTRY_ROUTINE(FixtureEntry)

extern "C" PLUGIN_EXPORT HMODULE FixtureAttachedModule(DWORD* reason, int* count)
{
    *reason = attachReason;
    *count = attachCount;
    return attachedModule;
}

// What a plug-in finds when it looks a procedure up.
extern "C" PLUGIN_EXPORT bool FixtureFindsProcedure(const char* name)
{
    return GetProcAddress(LoadLibraryA("kernel32.dll"), name) != nullptr;
}
