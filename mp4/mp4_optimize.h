// The optimisation pass's temporary file: a short sibling of the final file,
// so that a final name near the file-system limit still has room beside it.
#pragma once

#include <string>

// How many names a final name has for its temporary file (two runs for the same
// final name, or for two names whose hashes meet, take different ones). Where the file
// system keeps no locks and killed passes' files stand at all of them, a pass takes a
// name of its own beside them instead (see mp4/README.md).
constexpr unsigned MP4OptimizeTempNames = 8;

// The `attempt`-th temporary name for `finalName`: in the same folder, derived
// from the final file's name alone, at most 27 bytes long.
std::string MP4OptimizeTempName(const std::string& finalName, unsigned attempt);
