// riplhost's exit statuses and its messages on stderr, shared by its commands.
#pragma once

#include <cstdio>
#include <string>

namespace riplhost {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitInterrupted = 130;

inline void PrintError(const std::string& message)
{
    std::fprintf(stderr, "riplhost: %s\n", message.c_str());
}

// Prints the message with the pointer to --help; returns ExitUsage.
inline int UsageError(const std::string& message)
{
    PrintError(message);
    std::fprintf(stderr, "Run 'riplhost --help' for usage.\n");
    return ExitUsage;
}

}  // namespace riplhost
