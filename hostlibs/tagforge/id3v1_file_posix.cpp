#include "id3v1_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "win32/win32.h"

namespace tagforge {
namespace {

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool AppendToExistingFile(const wchar_t* path, const char* data, size_t size)
{
    const std::string name = PlatformPathToUtf8(path);
    if (name.empty())
        return false;
    int fd;
    do {
        fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat before;
    bool ok = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    if (ok && !WriteAll(fd, data, size)) {
        // Part of a tag is worse than none: the file goes back to its old end.
        ok = false;
        if (::ftruncate(fd, before.st_size) != 0) {
            // Nothing more can be done; the result already says the tag failed.
        }
    }
    if (::close(fd) != 0 && errno != EINTR)
        ok = false;
    return ok;
}

}  // namespace tagforge
