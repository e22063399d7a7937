// System calls refused by the kernel, as a file system without locks (flock answering
// ENOLCK) or a failing disk (fsync answering EIO) refuses them, or a process killed at one:
// a seccomp filter answers the call so in this process and in every process it starts.
#pragma once

#include <string>

namespace testcommon {

// Refuses the named call ("flock", "fsync" or "fdatasync") with error from now on; the
// filter cannot be lifted, so call it in a child process of its own. False when the call
// is unknown or the system takes no filter.
bool RefuseSystemCall(const std::string& call, int error);

// Kills the process (SIGSYS) at its first use of the call from now on, as a kill at that
// step would: a run killed just before it writes its file through, for one.
bool KillAtSystemCall(const std::string& call);

// The command line that runs command with the call refused (the refuse_call program of
// the build), for RunCommand. error is a name the program knows: ENOLCK, EOPNOTSUPP,
// ENOSYS, EIO, or KILL to kill the process at the call. Calls nest: the command may be
// another WithRefusedCall.
std::string WithRefusedCall(const std::string& call, const std::string& error,
                            const std::string& command);

}  // namespace testcommon
