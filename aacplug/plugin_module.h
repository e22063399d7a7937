// The plug-in's own module handle, kept by the library entry routine at process attach;
// the settings panel creates its dialog and loads its logo from it.
#pragma once

#include "win32/win32.h"

extern HMODULE PluginModuleHandle;
