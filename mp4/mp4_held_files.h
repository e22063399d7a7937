// Files that MP4CreateEx made and MP4Close closed. The library keeps holding each one
// until MP4RemoveFile removes it: a caller that optimises the closed file into its final
// name and then removes it leaves no moment in which another run could take the name for
// a killed run's leftover, remove it and put a file of its own there.
#pragma once

#include <string>

#include "mp4_file_io.h"

namespace mp4held {

// Keeps the hold of a closed file. Holds of files that no longer stand at their names
// (removed or renamed by other means) are let go on the way. When there is no memory to
// keep it, the file is removed and the hold let go, and the failure thrown on.
void Keep(MP4HeldFile file);
// Removes the named file, if it is one this process keeps, while still holding it, then
// lets the hold go. False when it keeps no file of that name or the removal failed.
bool Remove(const char* name);

}  // namespace mp4held
