// Modules: the one system library the plug-ins look into, and the module handle of a
// loaded shared library.
#include <dlfcn.h>
#include <strings.h>

#include <cstring>

#include "win32/win32.h"

namespace {

// The pseudo module that LoadLibraryA answers for the system library.
char kernel32Module;

struct Procedure {
    const char* name;
    FARPROC address;
};

// Plug-ins look these up from their own static initialisers, so the table must not
// depend on the order in which libraries are initialised.
FARPROC Kernel32Procedure(const char* name)
{
    static const Procedure procedures[] = {
        {"InitializeSRWLock", reinterpret_cast<FARPROC>(&InitializeSRWLock)},
        {"AcquireSRWLockShared", reinterpret_cast<FARPROC>(&AcquireSRWLockShared)},
        {"ReleaseSRWLockShared", reinterpret_cast<FARPROC>(&ReleaseSRWLockShared)},
        {"AcquireSRWLockExclusive", reinterpret_cast<FARPROC>(&AcquireSRWLockExclusive)},
        {"ReleaseSRWLockExclusive", reinterpret_cast<FARPROC>(&ReleaseSRWLockExclusive)},
    };
    for (const Procedure& procedure : procedures)
        if (std::strcmp(procedure.name, name) == 0)
            return procedure.address;
    return nullptr;
}

}  // namespace

extern "C" HMODULE LoadLibraryA(LPCSTR fileName)
{
    // Module names are not case-sensitive, and ".dll" is implied when no extension is given.
    if (fileName != nullptr &&
        (strcasecmp(fileName, "kernel32.dll") == 0 || strcasecmp(fileName, "kernel32") == 0)) {
        SetLastError(ERROR_SUCCESS);
        return &kernel32Module;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (module != &kernel32Module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Values below 64K are ordinals, which this module does not number.
    if (reinterpret_cast<uintptr_t>(procName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC address = Kernel32Procedure(procName);
    if (address == nullptr || PlatformProcedureHidden(procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return address;
}

HMODULE PlatformModuleOf(const void* addressInModule)
{
    Dl_info info;
    if (addressInModule == nullptr || dladdr(addressInModule, &info) == 0)
        return nullptr;
    // The load address names the module for as long as it stays loaded.
    return info.dli_fbase;
}
