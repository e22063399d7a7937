// System calls refused by the kernel, as a file system without locks (flock answering
// ENOLCK) or a failing disk (fsync answering EIO) refuses them: a seccomp filter makes
// the call fail with the chosen error in this process and in every process it starts.
#pragma once

#include <string>

namespace testcommon {

// Refuses the named call ("flock", "fsync" or "fdatasync") with error from now on; the
// filter cannot be lifted, so call it in a child process of its own. False when the call
// is unknown or the system takes no filter.
bool RefuseSystemCall(const std::string& call, int error);

// The command line that runs command with the call refused (the refuse_call program of
// the build), for RunCommand. error is a name the program knows: ENOLCK, EOPNOTSUPP,
// ENOSYS, EIO.
std::string WithRefusedCall(const std::string& call, const std::string& error,
                            const std::string& command);

}  // namespace testcommon
