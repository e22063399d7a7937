// aacplug's entry points as a Windows host binds them: by the names Microsoft's compiler
// gives them, read off the plug-in's declarations at build time.
#pragma once

#include <windows.h>

#include <cstring>

#include "aacplug_windows_names.h"

namespace aacplug_windows {

// The entry point of this plain name (such as "AACPLUG_OpenConfig"), or null.
inline FARPROC Entry(HMODULE library, const char* plainName)
{
    for (const auto& entry : riplhost::windows_names::Exports)
        if (std::strstr(entry.msvc, plainName) == entry.msvc + 1 &&
            entry.msvc[1 + std::strlen(plainName)] == '@')
            return GetProcAddress(library, entry.msvc);
    return nullptr;
}

// The same, as a pointer of the entry point's own type.
template <typename Function>
Function EntryAs(HMODULE library, const char* plainName)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(Entry(library, plainName)));
}

}  // namespace aacplug_windows
