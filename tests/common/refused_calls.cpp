/*
 * Builds a one-call seccomp filter as classic BPF and installs it in the calling process.
 * RefuseSystemCall answers the call with an errno, and KillAtSystemCall kills the process at the
 * call. WithRefusedCall only builds a command line for the refuse_call program, which installs the
 * filter itself before it runs the command.
 */
#include "refused_calls.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

#include "command.h"

namespace testcommon {
namespace {

#if defined(__x86_64__)
constexpr unsigned ThisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned ThisArchitecture = AUDIT_ARCH_AARCH64;
#else
// On any other architecture no filter is built, so both installers answer false.
constexpr unsigned ThisArchitecture = 0;
#endif

// Only these three names are known; -1 makes FilterSystemCall refuse the request.
long CallNumber(const std::string& call)
{
    if (call == "flock")
        return SYS_flock;
    if (call == "fsync")
        return SYS_fsync;
    if (call == "fdatasync")
        return SYS_fdatasync;
    return -1;
}

}  // namespace

namespace {

// Installs a filter that answers the call with action.
bool FilterSystemCall(const std::string& call, unsigned action)
{
    const long number = CallNumber(call);
    if (number < 0 || ThisArchitecture == 0)
        return false;
    // The filter checks the architecture first, and a call made under another architecture is
    // allowed. Then only the one call number gets action; every other call falls through to the
    // final allow.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ThisArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, action),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // PR_SET_NO_NEW_PRIVS comes first, because without it an unprivileged process may not install
    // a seccomp filter.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

bool RefuseSystemCall(const std::string& call, int error)
{
    // SECCOMP_RET_ERRNO carries the errno in its low 16 bits, so the error is masked to fit there.
    return FilterSystemCall(call, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xFFFF));
}

bool KillAtSystemCall(const std::string& call)
{
    return FilterSystemCall(call, SECCOMP_RET_KILL_PROCESS);
}

std::string WithRefusedCall(const std::string& call, const std::string& error,
                            const std::string& command)
{
    // call and error go in unquoted, which lets command be another WithRefusedCall line so filters
    // stack.
    return Quote(REFUSE_CALL_PATH) + " " + call + " " + error + " " + command;
}

}  // namespace testcommon
