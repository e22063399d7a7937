/*
 * Runs a program in a forked child with its standard streams sent to files, then watches, signals,
 * kills and reaps it for a test. The constructor builds the environment and argument arrays before
 * forking, so the child only opens files, redirects and calls execve. Wait reaps the process, sets
 * pid_ to -1 so the destructor does not kill it, and checks the written text for sanitizer
 * reports. A moved-from object holds pid -1 and does nothing when destroyed.
 */
#include "child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "whole_file.h"

extern char** environ;

namespace testcommon {

namespace fs = std::filesystem;

void ExpectNoSanitizerReport(const std::string& text)
{
    if (text.find("Sanitizer") != std::string::npos ||
        text.find("runtime error:") != std::string::npos)
        ADD_FAILURE() << "a sanitizer reported:\n" << text;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const fs::path& out,
                           const fs::path& errors, const ChildOptions& options)
    : out_(out), errors_(errors)
{
    // Everything the child needs is made before the fork: the test may run threads.
    std::vector<std::string> envText;
    // The test's environment minus the keys that options set, then those keys, so each key appears
    // once.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!options.env.count(entry.substr(0, entry.find('='))))
            envText.push_back(entry);
    }
    for (const auto& [key, value] : options.env)
        envText.push_back(key + "=" + value);
    std::vector<char*> envp, args;
    // The pointers point into envText and argText, which stay alive through the fork; the child's
    // copy of memory keeps them valid until execve.
    for (std::string& entry : envText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = argv;
    for (std::string& arg : argText)
        args.push_back(arg.data());
    args.push_back(nullptr);
    const std::string cwd = options.cwd.string();
    // One path is opened once, so output and errors share one file offset and do not overwrite
    // each other.
    const bool oneFile = out == errors;

    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd =
            oneFile ? outFd : open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int inFd = open("/dev/null", O_RDONLY);
        // Status 126 reports a child that could not set up its files or folder; 127 below reports
        // an execve that failed.
        if (outFd < 0 || errFd < 0 || inFd < 0)
            _exit(126);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        // args[0] is taken as a path: execve does not search PATH.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
}

ChildProcess ChildProcess::Shell(const std::string& command, const fs::path& log)
{
    // exec makes the shell replace itself with the command, so the process signalled and waited
    // for is the command's.
    return ChildProcess({"/bin/sh", "-c", "exec " + command}, log, log);
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        // The kill is followed by waitpid so the child is reaped and leaves no zombie.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), out_(std::move(other.out_)), errors_(std::move(other.errors_))
{
    other.pid_ = -1;
}

bool ChildProcess::WaitForBytes(const fs::path& file, std::uintmax_t bytes) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        // Strictly more than bytes; a file not yet there reports an error and counts as not yet.
        if (fs::file_size(file, error) > bytes && !error)
            return true;
        siginfo_t info = {};
        // WNOWAIT leaves an ended child unreaped so that Wait can still collect its status.
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void ChildProcess::Signal(int signal) const
{
    kill(pid_, signal);
}

int ChildProcess::Wait()
{
    int status = 0;
    // Retries when a signal interrupts the wait.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    ExpectNoSanitizerReport(Output());
    if (errors_ != out_)
        ExpectNoSanitizerReport(Errors());
    // Example: a child killed by SIGKILL (9) gives 137, as a shell reports it.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::string ChildProcess::Output() const
{
    return ReadText(out_);
}

std::string ChildProcess::Errors() const
{
    return ReadText(errors_);
}

}  // namespace testcommon
