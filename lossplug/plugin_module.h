// The plug-in's own module handle, kept by the library entry routine at process attach.
#pragma once

#include "win32/win32.h"

extern HMODULE PluginModuleHandle;
