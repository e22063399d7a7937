// Files: a handle wraps a POSIX file descriptor; wide names become UTF-8 names. Share modes
// are advisory locks on the descriptor (win32.h tells the rule).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

#include "win32/kernel_objects.h"

namespace win32layer {
namespace {

// Whether the file at name (the name itself, never a link's target) is the one open on fd.
bool NamesFile(int fd, const std::string& name)
{
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The same, for a handle opened through a link: the name's target is the file.
bool NameLeadsToFile(int fd, const std::string& name)
{
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(name.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

class FileObject : public KernelObject {
public:
    FileObject(int fd, std::string name, DWORD access)
        : fd_(fd), name_(std::move(name)), access_(access)
    {
    }
    ~FileObject() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The descriptor, once the file is open: the handle is made before the file.
    void Adopt(int fd) { fd_ = fd; }
    int Descriptor() const { return fd_; }
    DWORD Access() const { return access_; }
    std::string Name()
    {
        std::lock_guard<std::mutex> hold(guard_);
        return name_;
    }
    void SetName(std::string name)
    {
        std::lock_guard<std::mutex> hold(guard_);
        name_ = std::move(name);
    }
    void SetDeleteOnClose(bool deleteOnClose)
    {
        std::lock_guard<std::mutex> hold(guard_);
        deleteOnClose_ = deleteOnClose;
    }
    bool Close() override
    {
        int fd = fd_;
        fd_ = -1;
        {
            std::lock_guard<std::mutex> hold(guard_);
            // The name goes while this descriptor's lock still keeps other handles away,
            // and only while it is still this file's.
            if (deleteOnClose_ && NamesFile(fd, name_))
                ::unlink(name_.c_str());
        }
        // A failed close may mean lost data (EIO on a network file system); say so.
        if (::close(fd) != 0 && errno != EINTR) {
            SetLastErrorFromErrno(errno);
            return false;
        }
        return true;
    }

private:
    int fd_;
    std::mutex guard_;
    std::string name_;
    DWORD access_;
    bool deleteOnClose_ = false;
};

// The UTF-8 name of a wide path, or false (with the last error set) when there is none.
bool NativeName(LPCWSTR wide, std::string& name)
{
    if (wide == nullptr || wide[0] == L'\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    name = PlatformPathToUtf8(wide);
    if (name.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// ENOENT while creating means a missing folder on the way, as Windows reports it.
void SetCreationError(int error)
{
    if (error == ENOENT)
        SetLastError(ERROR_PATH_NOT_FOUND);
    else
        SetLastErrorFromErrno(error);
}

// A file system without locks (NFS without its lock manager, some FUSE and SMB mounts).
bool LocksRefused(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

enum class ShareLock { None, Shared, Exclusive };

// flock has two levels where Windows checks each right; see CreateFileW in win32.h.
ShareLock ShareLockFor(DWORD access, DWORD share)
{
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if ((share & shareAll) == shareAll)
        return ShareLock::None;
    const bool refusesOwnRight = ((access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) ||
                                 ((access & DELETE) && !(share & FILE_SHARE_DELETE));
    if (refusesOwnRight || !(share & FILE_SHARE_READ))
        return ShareLock::Exclusive;
    return ShareLock::Shared;
}

int OpenName(const std::string& name, int flags)
{
    int fd;
    do {
        fd = ::open(name.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Takes the lock; 0, or the reason it could not be had. A file system that keeps no locks
// answers 0: there the file goes unlocked.
int TakeLock(int fd, ShareLock lock)
{
    if (lock == ShareLock::None)
        return 0;
    if (::flock(fd, (lock == ShareLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
        return 0;
    return LocksRefused(errno) ? 0 : errno;
}

// Deleting or renaming a name as Windows allows it: not while a handle that does not share
// deletion holds the file. The probe's own exclusive lock lasts until it is destroyed, so
// the name changes while nobody can take the file.
class DeletionProbe {
public:
    explicit DeletionProbe(const std::string& name)
    {
        // A link, a missing name or a file this process may not read is not probed.
        fd_ = OpenName(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0 && TakeLock(fd_, ShareLock::Exclusive) == EWOULDBLOCK)
            held_ = true;
    }
    ~DeletionProbe()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    DeletionProbe(const DeletionProbe&) = delete;
    DeletionProbe& operator=(const DeletionProbe&) = delete;
    bool Held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// A symbolic link opened as itself (FILE_FLAG_OPEN_REPARSE_POINT, no data access): a
// descriptor that names the link only, which takes no lock.
// Drops a handle whose file could not be opened; the last error stays as it was set.
HANDLE Unmade(HANDLE handle)
{
    const DWORD error = GetLastError();
    RemoveObject(handle);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

HANDLE OpenLink(const std::string& name, DWORD access)
{
    const int fd = OpenName(name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISLNK(info.st_mode)) {
        SetLastErrorFromErrno(fd < 0 ? errno : ENOENT);
        if (fd >= 0)
            ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return AddObject(std::make_shared<FileObject>(fd, name, access));
}

// How often an open is made again when the name was taken from under it (below).
constexpr int OpenAttempts = 4;

}  // namespace
}  // namespace win32layer

using namespace win32layer;

extern "C" HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode,
                              LPSECURITY_ATTRIBUTES /*security*/, DWORD creation,
                              DWORD flagsAndAttributes, HANDLE templateFile)
{
    if (templateFile != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string name;
    if (!NativeName(fileName, name))
        return INVALID_HANDLE_VALUE;

    int flags = O_CLOEXEC;
    const bool reading = (access & GENERIC_READ) != 0;
    const bool writing = (access & GENERIC_WRITE) != 0;
    if (reading && writing)
        flags |= O_RDWR;
    else if (writing)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    // A handle without data access only names the file (to delete it): it must not wait for
    // the other end of a pipe.
    if (!reading && !writing)
        flags |= O_NONBLOCK;
    const bool noFollow = (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
    if (noFollow)
        flags |= O_NOFOLLOW;

    // Truncation waits for the lock: a file that another handle holds stays as it is.
    bool truncate = false;
    switch (creation) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT;
        truncate = true;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        truncate = true;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (truncate && !writing) {
        // POSIX leaves truncating a read-only descriptor undefined.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const ShareLock lock = ShareLockFor(access, shareMode);

    // The handle is made before the file: a file once created or truncated is always handed
    // out, never left behind by memory running out.
    auto object = std::make_shared<FileObject>(-1, name, access);
    HANDLE handle = AddObject(object);
    // Between the open and the lock another handle's holder may take the file, remove it
    // and make a new one under the name: then the open is made again on the name as it is.
    for (int attempt = 1;; ++attempt) {
        int fd = OpenName(name, flags);
        if (fd < 0) {
            const int error = errno;
            if (error == ELOOP && noFollow) {
                if (creation == OPEN_EXISTING && !reading && !writing) {
                    RemoveObject(handle);
                    return OpenLink(name, access);
                }
                SetLastError(ERROR_ACCESS_DENIED);
            } else if (creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING) {
                SetLastErrorFromErrno(error);
            } else {
                SetCreationError(error);
            }
            return Unmade(handle);
        }
        // A directory opens read-only on POSIX; Windows refuses it as a file.
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
            ::close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return Unmade(handle);
        }
        const int lockError = TakeLock(fd, lock);
        if (lockError != 0) {
            ::close(fd);
            if (lockError == EWOULDBLOCK)
                SetLastError(ERROR_SHARING_VIOLATION);
            else
                SetLastErrorFromErrno(lockError);
            return Unmade(handle);
        }
        const bool stillNamed = noFollow ? NamesFile(fd, name) : NameLeadsToFile(fd, name);
        if (lock != ShareLock::None && !stillNamed) {
            ::close(fd);
            if (attempt < OpenAttempts)
                continue;
            SetLastError(ERROR_SHARING_VIOLATION);
            return Unmade(handle);
        }
        if (truncate && ::ftruncate(fd, 0) != 0) {
            const int error = errno;
            ::close(fd);
            SetLastErrorFromErrno(error);
            return Unmade(handle);
        }
        SetLastError(ERROR_SUCCESS);
        object->Adopt(fd);
        return handle;
    }
}

extern "C" BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                          LPOVERLAPPED overlapped)
{
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    std::shared_ptr<FileObject> object = FindObjectOf<FileObject>(file);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped != nullptr || (buffer == nullptr && bytesToWrite != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const char* at = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < bytesToWrite) {
        ssize_t n = ::write(object->Descriptor(), at + done, bytesToWrite - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Whatever did reach the file is counted, so a caller sees the short write.
            SetLastErrorFromErrno(errno);
            if (bytesWritten != nullptr)
                *bytesWritten = done;
            return FALSE;
        }
        if (n == 0) {
            SetLastError(ERROR_DISK_FULL);
            if (bytesWritten != nullptr)
                *bytesWritten = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten != nullptr)
        *bytesWritten = done;
    return TRUE;
}

extern "C" BOOL FlushFileBuffers(HANDLE file)
{
    std::shared_ptr<FileObject> object = FindObjectOf<FileObject>(file);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if ((object->Access() & GENERIC_WRITE) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    int result;
    do {
        result = ::fsync(object->Descriptor());
    } while (result != 0 && errno == EINTR);
    // EINVAL: a kind of file that keeps nothing to write through (a pipe, a device).
    if (result != 0 && errno != EINVAL) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size)
{
    std::shared_ptr<FileObject> object = FindObjectOf<FileObject>(file);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((object->Access() & GENERIC_READ) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct stat status;
    if (::fstat(object->Descriptor(), &status) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (!S_ISREG(status.st_mode)) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    size->QuadPart = static_cast<LONGLONG>(status.st_size);
    return TRUE;
}

extern "C" BOOL DeleteFileW(LPCWSTR fileName)
{
    std::string name;
    if (!NativeName(fileName, name))
        return FALSE;
    DeletionProbe probe(name);
    if (probe.Held()) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (::unlink(name.c_str()) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES /*security*/)
{
    std::string name;
    if (!NativeName(pathName, name))
        return FALSE;
    if (::mkdir(name.c_str(), 0777) != 0) {
        if (errno == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else
            SetCreationError(errno);
        return FALSE;
    }
    return TRUE;
}

namespace {

// Renames from to to; replace says whether a file of the new name may be replaced.
BOOL RenameFile(const std::string& from, const std::string& to, bool replace)
{
    DeletionProbe source(from);
    if (source.Held()) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    DeletionProbe target(to);
    if (target.Held()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const int moved =
        replace ? ::rename(from.c_str(), to.c_str())
                : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (moved != 0) {
        // Windows says "already exists" when it may not replace the new name.
        if (errno == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else
            SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

extern "C" BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags)
{
    std::string from, to;
    if (!NativeName(existingName, from) || !NativeName(newName, to))
        return FALSE;
    if ((flags & ~MOVEFILE_REPLACE_EXISTING) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return RenameFile(from, to, (flags & MOVEFILE_REPLACE_EXISTING) != 0);
}

extern "C" BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass,
                                           LPVOID info, DWORD size)
{
    std::shared_ptr<FileObject> object = FindObjectOf<FileObject>(file);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((object->Access() & DELETE) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const std::string name = object->Name();
    if (infoClass == FileDispositionInfo) {
        if (size < sizeof(FILE_DISPOSITION_INFO)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (!NamesFile(object->Descriptor(), name)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        object->SetDeleteOnClose(static_cast<const FILE_DISPOSITION_INFO*>(info)->DeleteFile != 0);
        return TRUE;
    }
    if (infoClass != FileRenameInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* request = static_cast<const FILE_RENAME_INFO*>(info);
    const std::size_t header = offsetof(FILE_RENAME_INFO, FileName);
    if (size < header || request->RootDirectory != nullptr ||
        request->FileNameLength % sizeof(WCHAR) != 0 || request->FileNameLength > size - header) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::wstring wide(request->FileName, request->FileNameLength / sizeof(WCHAR));
    std::string to;
    if (!NativeName(wide.c_str(), to))
        return FALSE;
    if (!NamesFile(object->Descriptor(), name)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // This handle's own lock is no obstacle: only the new name's file is probed.
    DeletionProbe target(to);
    if (target.Held()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const int moved = request->ReplaceIfExists ? ::rename(name.c_str(), to.c_str())
                                               : ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD,
                                                             to.c_str(), RENAME_NOREPLACE);
    if (moved != 0) {
        if (errno == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else
            SetLastErrorFromErrno(errno);
        return FALSE;
    }
    object->SetName(std::move(to));
    return TRUE;
}
