#include "mp4_native_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mp4native {

FILE* OpenForWriting(const std::string& name)
{
    return std::fopen(name.c_str(), "wb");
}

FILE* OpenNew(const std::string& name, bool& exists)
{
    exists = false;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        exists = errno == EEXIST;
        return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

FILE* OpenForReading(const std::string& name)
{
    return std::fopen(name.c_str(), "rb");
}

bool Seek(FILE* file, uint64_t offset)
{
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool SizeOf(FILE* file, uint64_t& size)
{
    if (fseeko(file, 0, SEEK_END) != 0)
        return false;
    off_t end = ftello(file);
    if (end < 0)
        return false;
    size = static_cast<uint64_t>(end);
    return true;
}

int64_t ReadAt(FILE* file, uint64_t offset, void* data, size_t count)
{
    ssize_t got;
    do {
        got = pread(fileno(file), data, count, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

int64_t CopyRange(FILE* from, uint64_t& offset, FILE* to, size_t count)
{
    loff_t at = static_cast<loff_t>(offset);
    ssize_t copied = copy_file_range(fileno(from), &at, fileno(to), nullptr, count, 0);
    if (copied <= 0)
        return 0;
    offset = static_cast<uint64_t>(at);
    return copied;
}

bool RenameReplacing(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& name)
{
    return std::remove(name.c_str()) == 0;
}

std::string LastError()
{
    return std::strerror(errno);
}

}  // namespace mp4native
