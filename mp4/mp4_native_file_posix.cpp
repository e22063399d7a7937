#include "mp4_native_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mp4native {

FILE* OpenForWriting(const std::string& name)
{
    return std::fopen(name.c_str(), "wb");
}

namespace {

// Whether name itself (never a link's target) is the file open on fd.
bool SameFile(int fd, const std::string& name)
{
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(name.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// A file system that keeps no locks (NFS without its lock manager, some FUSE and SMB mounts).
bool LocksRefused(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

}  // namespace

// The hold is an advisory lock: the kernel drops it when its process dies, which
// is how a later run tells a killed writer's file from a live one.
FILE* OpenNewHeld(const std::string& name, bool& taken, Hold& hold)
{
    taken = false;
    hold = NoHold;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        taken = errno == EEXIST;
        return nullptr;
    }
    // Where locks are refused the file goes unlocked: two runs of one name are not kept
    // apart there, but the file is written.
    int lockError = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    if (LocksRefused(lockError))
        lockError = 0;
    if (lockError != 0 && lockError != EWOULDBLOCK) {
        if (SameFile(fd, name))
            ::unlink(name.c_str());
        ::close(fd);
        errno = lockError;
        return nullptr;
    }
    // Between the create and the lock another run may take the file for
    // abandoned and remove it: then the name is someone else's now.
    if (lockError == EWOULDBLOCK || !SameFile(fd, name)) {
        ::close(fd);
        taken = true;
        return nullptr;
    }
    int holdFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE* file = holdFd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        int error = errno;
        ::close(fd);
        if (holdFd >= 0)
            ::close(holdFd);
        ::unlink(name.c_str());
        errno = error;
        return nullptr;
    }
    hold = holdFd;
    return file;
}

void ReleaseHold(Hold& hold)
{
    if (hold != NoHold)
        ::close(static_cast<int>(hold));
    hold = NoHold;
}

Leftover RemoveAbandoned(const std::string& name, UntoldOwner untold)
{
    struct stat entry;
    if (lstat(name.c_str(), &entry) != 0)
        return errno == ENOENT ? Leftover::None : Leftover::Kept;
    if (S_ISDIR(entry.st_mode))
        return Leftover::Kept;
    // No run writes anything but a regular file, so nothing else can be held. It is not
    // opened: a link is never followed, opening a device may act on it, and a socket cannot
    // be opened at all.
    if (!S_ISREG(entry.st_mode))
        return ::unlink(name.c_str()) == 0 || errno == ENOENT ? Leftover::None : Leftover::Kept;
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? Leftover::None : Leftover::Kept;
    struct stat info;
    Leftover found = Leftover::Kept;
    // Only a regular file whose holder is gone, and still the one at the name: the lock
    // keeps every other run from removing it and putting a file of its own there meanwhile.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const int lockError = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        const bool untoldOwner = LocksRefused(lockError);
        if (lockError == EWOULDBLOCK)
            found = Leftover::Held;
        else if (untoldOwner && untold == UntoldOwner::Keep)
            found = Leftover::Untold;
        else if ((lockError == 0 || untoldOwner) && SameFile(fd, name) &&
                 ::unlink(name.c_str()) == 0)
            found = Leftover::None;
    }
    ::close(fd);
    return found;
}

bool RemoveHeld(const std::string& name, Hold& hold)
{
    // The name goes while the lock still keeps every other run away from it.
    const bool removed =
        hold != NoHold && SameFile(static_cast<int>(hold), name) && ::unlink(name.c_str()) == 0;
    ReleaseHold(hold);
    return removed;
}

bool StillNamed(const std::string& name, Hold hold)
{
    return hold != NoHold && SameFile(static_cast<int>(hold), name);
}

FILE* OpenForReading(const std::string& name)
{
    return std::fopen(name.c_str(), "rb");
}

bool Seek(FILE* file, uint64_t offset)
{
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool SyncToDisk(FILE* file)
{
    int result;
    do {
        result = fsync(fileno(file));
    } while (result != 0 && errno == EINTR);
    // EINVAL: a kind of file that keeps nothing to write through.
    return result == 0 || errno == EINVAL;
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

uint32_t ProcessNumber()
{
    return static_cast<uint32_t>(getpid());
}

size_t FolderPartLength(const std::string& name)
{
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string LastError()
{
    return std::strerror(errno);
}

}  // namespace mp4native
