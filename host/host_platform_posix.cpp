#include "host_platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "encode_job.h"
#include "text_conversion.h"

namespace riplhost::platform {
namespace {

void OnSignal(int)
{
    RequestInterrupt();
}

}  // namespace

void* OpenLibrary(const std::string& path, std::string& error)
{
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

void* FindSymbol(void* library, const char* name)
{
    return dlsym(library, name);
}

void CloseLibrary(void* library)
{
    dlclose(library);
}

FILE* OpenRegularFile(const std::string& path, uint64_t& size, std::string& error, bool* missing)
{
    if (missing)
        *missing = false;
    // Looked at before it is opened, so that no device is ever opened.
    struct stat st { };
    if (stat(path.c_str(), &st) != 0) {
        if (missing)
            *missing = errno == ENOENT;
        error = std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
        return nullptr;
    }
    // Opened without waiting and looked at again, so that a pipe planted under the name in
    // between cannot hold the host up.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        error = std::strerror(errno);
        close(fd);
        return nullptr;
    }
    size = uint64_t(st.st_size);
    return file;
}

bool ReplaceFileContents(const std::string& path, const void* data, size_t size, std::string& error)
{
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = write(fd, data, size) == ssize_t(size) && fsync(fd) == 0;
    const int writeErrno = errno;
    if (close(fd) != 0 || !written) {
        error = "cannot write " + temporary + ": " + std::strerror(written ? errno : writeErrno);
        unlink(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool HeldByAnotherProcess(const std::string& path)
{
    // Read-only and without waiting: the probe neither changes the file nor blocks on it.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // Closing releases the lock when the probe took it.
    close(fd);
    return held;
}

bool ForbiddenInFileName(char c)
{
    return c == '/' || c == '\0';
}

bool ReservedForDevice(const std::string&)
{
    return false;
}

bool LookAtFolder(const std::string& folder, FolderRoom& room)
{
    struct statvfs fileSystem { };
    if (statvfs(folder.c_str(), &fileSystem) != 0)
        return false;
    room.readOnlyFileSystem = (fileSystem.f_flag & ST_RDONLY) != 0;
    // As the system checks the plug-in's own calls: the superuser passes unless it gave up
    // its power over permissions.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        if (errno == EROFS)
            room.readOnlyFileSystem = true;
        else if (errno == EACCES)
            room.writable = false;
    }
    room.freeBytes = uint64_t(fileSystem.f_bavail) * uint64_t(fileSystem.f_frsize);
    // Some file systems count no inodes and report none, free or in all.
    if (fileSystem.f_files > 0)
        room.freeFiles = uint64_t(fileSystem.f_favail);
    return true;
}

bool IsPathSeparator(char c)
{
    return c == '/';
}

char PathSeparator()
{
    return '/';
}

size_t FolderPartLength(const std::string& path)
{
    const size_t separator = path.rfind('/');
    return separator == std::string::npos ? 0 : separator + 1;
}

std::string StoredFileName(const std::string& name)
{
    return name;
}

bool AbsolutePath(const std::string& path, std::string& absolute, std::string& error)
{
    std::error_code ec;
    const auto resolved = std::filesystem::absolute(PathOf(path), ec);
    if (ec) {
        error = "cannot make " + path + " an absolute path: " + ec.message();
        return false;
    }
    absolute = Utf8Of(resolved.lexically_normal());
    return true;
}

bool SameFileName(const std::string& a, const std::string& b)
{
    return a == b;
}

bool IsFolder(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_directory(PathOf(path), ec);
}

std::optional<FileIdentity> IdentityOf(const std::string& path, bool followLinks)
{
    struct stat st { };
    if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0)
        return std::nullopt;
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

bool SeekFile(FILE* file, int64_t offset, int origin)
{
    return fseeko(file, off_t(offset), origin) == 0;
}

std::string UserSettingsBase()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && *configHome && std::filesystem::path(configHome).is_absolute())
        return configHome;
    const char* home = std::getenv("HOME");
    return (std::filesystem::path(home && *home ? home : ".") / ".config").string();
}

std::string LibraryFileName(const std::string& plugin)
{
    return "lib" + plugin + ".so";
}

std::string ExecutableFolder()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path().string();
}

// Ctrl-C, a kill and a closed terminal abandon the running encodes (no partial file).
// Going past the file-size limit makes the write fail, which the plug-in reports, instead
// of killing the host with the temporary file left behind.
void InstallInterruptHandlers()
{
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGXFSZ, SIG_IGN);
}

bool StderrIsTerminal()
{
    return isatty(STDERR_FILENO);
}

}  // namespace riplhost::platform
