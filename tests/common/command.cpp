/*
 * Runs command lines through popen, collecting their standard output and exit status, and quotes
 * paths for such command lines.
 */
#include "command.h"

#include <sys/wait.h>

#include <cstdio>

namespace testcommon {

CommandResult RunCommand(const std::string& command)
{
    CommandResult result = {-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    // A death by signal maps to 128 + signal; -1 stays when pclose failed.
    if (status != -1 && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (status != -1 && WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

std::string Quote(const std::filesystem::path& path)
{
    std::string quoted = "'";
    for (char c : path.string()) {
        // A quote ends the quoted text, adds an escaped quote and reopens it: it's becomes
        // 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace testcommon
