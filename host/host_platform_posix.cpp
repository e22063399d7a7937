#include "host_platform.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "encode_job.h"

namespace riplhost::platform {
namespace {

void OnSignal(int) { RequestInterrupt(); }

}  // namespace

void* OpenLibrary(const std::string& path, std::string& error) {
#ifdef RIPLHOST_KEEP_PLUGINS_LOADED
    // Libraries below libavcodec keep blocks that only their own data points to; once
    // unmapped, the leak checker would count those as lost at every exit.
    const int keep = RTLD_NODELETE;
#else
    const int keep = 0;
#endif
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | keep);
    if (!library) {
        const char* why = dlerror();
        error = why ? why : "unknown error";
    }
    return library;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

FILE* OpenRegularFile(const std::string& path, uint64_t& size, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return nullptr;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = std::strerror(errno);
        return nullptr;
    }
    size = uint64_t(st.st_size);
    return file;
}

std::string LibraryFileName(const std::string& plugin) { return "lib" + plugin + ".so"; }

std::string ExecutableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

// Ctrl-C, a kill and a closed terminal abandon the running encodes (no partial file).
// Going past the file-size limit makes the write fail, which the plug-in reports, instead
// of killing the host with the temporary file left behind.
void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGXFSZ, SIG_IGN);
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO); }

}  // namespace riplhost::platform
