// Files: a handle wraps a POSIX file descriptor; wide names become UTF-8 names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "win32/kernel_objects.h"
#include "win32/native_names.h"

namespace win32layer {
namespace {

class FileObject : public KernelObject {
public:
    explicit FileObject(int fd) : fd_(fd) { }
    void Adopt(int fd) { fd_ = fd; }
    ~FileObject() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Descriptor() const { return fd_; }
    bool Close() override
    {
        int fd = fd_;
        fd_ = -1;
        // A failed close may mean lost data (EIO on a network file system); say so.
        if (::close(fd) != 0 && errno != EINTR) {
            SetLastErrorFromErrno(errno);
            return false;
        }
        return true;
    }

private:
    int fd_;
};

// The UTF-8 name of a wide path, or false (with the last error set) when there is none.
bool SystemName(LPCWSTR wide, char (&name)[NativeNameCapacity])
{
    if (wide == nullptr || wide[0] == L'\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    switch (NativeNameOf(wide, name)) {
    case NativeName::Made:
        return true;
    case NativeName::TooLong:
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    default:
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
}

// ENOENT while creating means a missing folder on the way, as Windows reports it.
void SetCreationError(int error)
{
    if (error == ENOENT)
        SetLastError(ERROR_PATH_NOT_FOUND);
    else
        SetLastErrorFromErrno(error);
}

}  // namespace
}  // namespace win32layer

using namespace win32layer;

extern "C" HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD /*shareMode: no locking here*/,
                              LPSECURITY_ATTRIBUTES /*security*/, DWORD creation, DWORD /*flags*/,
                              HANDLE templateFile)
{
    if (templateFile != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    char name[NativeNameCapacity];
    if (!SystemName(fileName, name))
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

    switch (creation) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if ((flags & O_TRUNC) != 0 && !writing) {
        // POSIX leaves truncating a read-only descriptor undefined.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    // The handle is made before the file: a file once created or truncated is always handed
    // out, never left behind by memory running out.
    auto object = std::make_shared<FileObject>(-1);
    HANDLE handle = AddObject(object);
    int fd;
    do {
        fd = ::open(name, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        RemoveObject(handle);
        if (creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING)
            SetLastErrorFromErrno(errno);
        else
            SetCreationError(errno);
        return INVALID_HANDLE_VALUE;
    }
    // A directory opens read-only on POSIX; Windows refuses it as a file.
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        RemoveObject(handle);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    object->Adopt(fd);
    SetLastError(ERROR_SUCCESS);
    return handle;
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

extern "C" BOOL DeleteFileW(LPCWSTR fileName)
{
    char name[NativeNameCapacity];
    if (!SystemName(fileName, name))
        return FALSE;
    if (::unlink(name) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES /*security*/)
{
    char name[NativeNameCapacity];
    if (!SystemName(pathName, name))
        return FALSE;
    if (::mkdir(name, 0777) != 0) {
        if (errno == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else
            SetCreationError(errno);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags)
{
    char from[NativeNameCapacity];
    char to[NativeNameCapacity];
    if (!SystemName(existingName, from) || !SystemName(newName, to))
        return FALSE;
    if ((flags & ~MOVEFILE_REPLACE_EXISTING) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    const int moved =
        replace ? ::rename(from, to) : ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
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
