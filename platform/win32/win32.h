// The Windows functions the plug-ins call, by their own names. On Windows they are
// the system's; elsewhere this layer provides them (wide paths become UTF-8, the
// slim reader/writer lock is a POSIX rwlock, the mutex and semaphore are unnamed,
// windows and drawing live in memory: see README.md beside this file).
// Plug-in code includes this header and never tests the platform itself.
//
// The parts, each documented declaration by declaration: kernel.h (types, errors, files,
// modules, synchronisation) and user_gdi.h (windows, dialogs, the combo box, drawing,
// resources) where the system's headers are missing, test_switches.h everywhere.
//
// Resource scripts include it too: under the resource compiler (RC_INVOKED) only the
// numeric constants are seen.
#pragma once

#ifndef RC_INVOKED
#include <cstddef>
#include <cstdint>
#include <string>
#endif

#ifdef _WIN32
#include <windows.h>
#define PLATFORM_LAYER_API
#ifndef PLUGIN_EXPORT  // defined empty where a .def file names the exports
#define PLUGIN_EXPORT __declspec(dllexport)
#endif
// On Windows the system calls DllMain itself.
#define PLATFORM_LIBRARY_ENTRY_ROUTINE(entry)
#else
#include "win32/kernel.h"
#include "win32/user_gdi.h"
#endif  // _WIN32

#include "win32/test_switches.h"

#ifndef RC_INVOKED
// A platform wide path as the UTF-8 name that the MPEG-4 library takes. Empty when the
// path is null, empty or not valid text (a lone surrogate, a value past U+10FFFF).
PLATFORM_LAYER_API std::string PlatformPathToUtf8(const wchar_t* path);
// Path separator for directory creation: '\\' on Windows, '/' here.
PLATFORM_LAYER_API wchar_t PlatformPathSeparator();
// Code units at the start of path that belong to its root and so never end a folder: on
// Windows the first three (a drive root such as "C:\\" or the start of a share name), here
// the leading separators ("/" of an absolute path; none for a relative one). Never more
// than the path's length.
PLATFORM_LAYER_API std::size_t PlatformPathRootLength(const wchar_t* path);
#endif  // RC_INVOKED
