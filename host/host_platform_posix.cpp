#include "host_platform.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "encode_job.h"

namespace riplhost::platform {
namespace {

void OnSignal(int) { RequestInterrupt(); }

}  // namespace

void* OpenLibrary(const std::string& path, std::string& error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        error = why ? why : "unknown error";
    }
    return library;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

std::string LibraryFileName(const std::string& plugin) { return "lib" + plugin + ".so"; }

std::string ExecutableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO); }

}  // namespace riplhost::platform
