// How both plug-ins name their outputs and create the folders above them.
#pragma once

#include <cstddef>

// Output names hold 260 UTF-16 code units and the terminator, as on Windows.
constexpr std::size_t OutputPathCapacity = 261;

// dest := base followed by suffix. False, with dest empty, when the result does not fit
// (counted in UTF-16 code units, whatever the platform's wide character).
bool FormOutputPath(wchar_t (&dest)[OutputPathCapacity], const wchar_t* base, const wchar_t* suffix);

// Creates every missing folder of path, leaving out its last component. The first three
// characters are never a separator position (a drive root or the start of a share name);
// a folder that cannot be created is not reported.
void CreateParentDirectories(const wchar_t* path);
