// The system's file calls behind the ID3v1 append, one implementation per platform
// (id3v1_file_posix.cpp, id3v1_file_win32.cpp), chosen by the build.
#pragma once

#include <cstddef>

namespace tagforge {

// Appends the bytes to an existing regular file (nothing is created). A write that stops
// part of the way takes the file back to its old end; false then, and when the file is
// missing or not a regular file.
bool AppendToExistingFile(const wchar_t* path, const char* data, size_t size);

}  // namespace tagforge
