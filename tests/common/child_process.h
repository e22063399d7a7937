// A program run as a process of its own while the test goes on (riplhost, or a shell command
// line): its output and errors kept in files, the process watched, signalled and waited for.
// A sanitizer's report in what it wrote fails the test whatever its exit status.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testcommon {

// Fails the test when text holds a sanitizer's report (AddressSanitizer, LeakSanitizer,
// UndefinedBehaviorSanitizer and the rest).
void ExpectNoSanitizerReport(const std::string& text);

struct ChildOptions {
    // Set in the child's environment over what the test's own environment holds.
    std::map<std::string, std::string> env{};
    // The child's working folder; the test's own when empty.
    std::filesystem::path cwd{};
};

class ChildProcess {
public:
    // Starts argv (argv[0] the program's path) with standard input from /dev/null, standard
    // output into out and standard error into errors (one file when both are one path).
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& out,
                 const std::filesystem::path& errors, const ChildOptions& options = {});
    // A command line for /bin/sh, its output and errors both into log.
    static ChildProcess Shell(const std::string& command, const std::filesystem::path& log);
    // A process the test did not wait for is killed.
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess& operator=(ChildProcess&&) = delete;

    // Waits until file holds more than bytes; false when the process ended first or two
    // minutes went by.
    bool WaitForBytes(const std::filesystem::path& file, std::uintmax_t bytes) const;
    void Signal(int signal) const;
    // Waits for the process to end: its exit status, 128 + the signal when it was killed.
    int Wait();
    std::string Output() const;
    std::string Errors() const;

private:
    pid_t pid_ = -1;
    std::filesystem::path out_, errors_;
};

}  // namespace testcommon
