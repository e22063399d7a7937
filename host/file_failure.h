// What riplhost can tell of an output file that a plug-in could not create, write or
// finish: the plug-ins answer with a result code only, but the host knows the file's name
// and can look at what the system shows after the failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace riplhost {

// What the failed step needed on the output's file system, counting what the plug-in has
// deleted since: room for this many bytes, and this many new files.
struct RoomNeeded {
    uint64_t bytes = 0;
    uint64_t files = 0;
};

// Far more than any single write of the plug-ins: a file system with less room left is
// full for them.
inline constexpr uint64_t RoomForOneWrite = 1 << 20;

// The cause of a failure to create, write or finish output (written under the name
// working until it is finished), for the user: a folder at either name, a file where a
// folder of the path should be, a read-only file system, a folder this process may not
// write in, a file system without the room needed, or something other than a file at the
// working name. Empty when nothing the system shows explains the failure.
std::string ExplainFileFailure(const std::string& output, const std::string& working,
                               const RoomNeeded& needed);

// The size of the file at path; none when there is no file or it cannot be had.
std::optional<uint64_t> FileBytes(const std::string& path);

}  // namespace riplhost
