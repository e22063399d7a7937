// How both plug-ins name their outputs and create the folders above them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Output names hold 260 UTF-16 code units and the terminator, as on Windows.
constexpr std::size_t OutputPathCapacity = 261;

// dest := base followed by suffix. False, with dest empty, when the result does not fit
// (counted in UTF-16 code units, whatever the platform's wide character).
bool FormOutputPath(wchar_t (&dest)[OutputPathCapacity], const wchar_t* base,
                    const wchar_t* suffix);

// The names of one output: final := base + extension, and the temporary name the file is
// written under until a successful close, final + ".tmp". Then creates the missing parent
// folders. The extension is the one the output choice's driver record lists for the host
// (ASCII). False, with both names empty and no folder made, when either name does not fit.
bool PrepareOutput(wchar_t (&temporary)[OutputPathCapacity], wchar_t (&final)[OutputPathCapacity],
                   const wchar_t* base, const char16_t* extension);

// The folders above path's last component, outermost first: every separator after the
// path's root (as the platform tells it) ends one.
std::vector<std::wstring> ParentFolders(const wchar_t* path);

// Creates every missing folder of ParentFolders(path); a folder that cannot be created is
// not reported.
void CreateParentDirectories(const wchar_t* path);
