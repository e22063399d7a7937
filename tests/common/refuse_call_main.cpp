// refuse_call CALL ERROR PROGRAM [ARGUMENT...]: runs the program with the system call
// refused with that error, or killed at it with KILL (see refused_calls.h).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "refused_calls.h"

namespace {

int ErrorNumber(const std::string& name)
{
    const struct {
        const char* name;
        int number;
    } known[] = {{"ENOLCK", ENOLCK}, {"EOPNOTSUPP", EOPNOTSUPP}, {"ENOSYS", ENOSYS}, {"EIO", EIO}};
    for (const auto& error : known) {
        if (name == error.name)
            return error.number;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: refuse_call CALL ERROR PROGRAM [ARGUMENT...]\n");
        return 125;
    }
    const bool kill = std::string(argv[2]) == "KILL";
    const int error = ErrorNumber(argv[2]);
    const bool filtered = kill ? testcommon::KillAtSystemCall(argv[1])
                               : error != 0 && testcommon::RefuseSystemCall(argv[1], error);
    if (!filtered) {
        std::fprintf(stderr, "refuse_call: cannot refuse %s with %s\n", argv[1], argv[2]);
        return 125;
    }
    execvp(argv[3], argv + 3);
    std::fprintf(stderr, "refuse_call: cannot run %s: %s\n", argv[3], std::strerror(errno));
    return 127;
}
