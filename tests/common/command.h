// Running a command through the shell, as the tests run the outside judges.
#pragma once

#include <filesystem>
#include <string>

namespace testcommon {

struct CommandResult {
    int status;          // the exit status; 128 + the signal when killed; -1 when it did not run
    std::string output;  // everything it wrote to standard output
};

// Runs command with /bin/sh; standard error goes where the test's own goes.
CommandResult RunCommand(const std::string& command);

// The text in single quotes for the shell, so that no character in it is special.
std::string Quote(const std::filesystem::path& path);

}  // namespace testcommon
