// The kernel part of the Windows functions on this platform: basic types, errors, files,
// modules and synchronisation. Included through win32.h, which tells the platform's
// choices; the window and drawing part builds on it (user_gdi.h).
#pragma once

#ifndef RC_INVOKED
#include <cstddef>
#include <cstdint>

#define PLATFORM_LAYER_API __attribute__((visibility("default")))
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef uint32_t DWORD;
// 32 bits as on Windows, so that records keep their documented sizes.
typedef int32_t LONG;
typedef void* HANDLE;
typedef void* HMODULE;
typedef HMODULE HINSTANCE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef const char* LPCSTR;
typedef const wchar_t* LPCWSTR;
typedef void* LPSECURITY_ATTRIBUTES;
typedef void* LPOVERLAPPED;
typedef void (*FARPROC)(void);
typedef struct {
    void* Ptr;
} SRWLOCK, *PSRWLOCK;
typedef int64_t LONGLONG;
// Only the whole 64-bit value is kept here; the two 32-bit halves of Windows are left out.
typedef union _LARGE_INTEGER {
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef uint8_t BYTE;
typedef uint8_t BOOLEAN;
typedef uint16_t WORD;
typedef unsigned int UINT;
typedef int INT;
typedef wchar_t WCHAR;
typedef char* LPSTR;
typedef wchar_t* LPWSTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define DELETE 0x00010000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
#define MOVEFILE_REPLACE_EXISTING 0x00000001u

// Error codes GetLastError answers, as the system numbers them.
#define ERROR_SUCCESS 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_INVALID_NAME 123u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_FILE_TOO_LARGE 223u
#define ERROR_NOT_OWNER 288u
#define ERROR_TOO_MANY_POSTS 298u
#define ERROR_INVALID_DATA 13u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_TLW_WITH_WSCHILD 1406u
#define ERROR_CANNOT_FIND_WND_CLASS 1407u
#define ERROR_INVALID_INDEX 1413u
#define ERROR_CONTROL_ID_NOT_FOUND 1421u
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812u
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813u
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u

#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

#pragma GCC visibility push(default)
extern "C" {
// The calling thread's code of its last failure.
DWORD GetLastError(void);
void SetLastError(DWORD errorCode);

// Share modes are kept with advisory locks (flock), which have two levels where Windows
// checks each right: a handle that shares reading, writing and deletion takes no lock; one
// that does not share a right it uses itself (writing or deletion), or does not share
// reading, takes the exclusive lock; any other handle takes the shared lock. A refused
// open fails with ERROR_SHARING_VIOLATION, and a file is truncated only once the lock is
// had. So a second writer of a file whose writer shares no writing is refused, and so is
// any handle that shares less than everything while such a writer holds the file (Windows
// lets a reader that shares writing but not deletion in beside a writer without delete
// access; here it is refused). Only handles of this layer take part, and where the file
// system refuses locks (ENOLCK, EOPNOTSUPP, ENOSYS) files open without them. With
// FILE_FLAG_OPEN_REPARSE_POINT a symbolic link is never followed: OPEN_EXISTING without data
// access opens the link itself (to delete it), any other open of a link fails.
HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags, HANDLE templateFile);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
// Writes the file's data through to the disk (fsync).
BOOL FlushFileBuffers(HANDLE file);
// The size of the file open on the handle, which needs read access (on Windows the right
// to read the file's attributes, which read access includes). Only a regular file has a
// size: for anything else ERROR_INVALID_FUNCTION.
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
BOOL CloseHandle(HANDLE object);
// Refused with ERROR_SHARING_VIOLATION while a handle that does not share deletion holds
// the file (one with a lock, above); a symbolic link is deleted itself.
BOOL DeleteFileW(LPCWSTR fileName);
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
// Renames a file; with MOVEFILE_REPLACE_EXISTING an existing file of the new name is
// replaced in one step (no moment without a file of that name). Refused as DeleteFileW is
// while the file, or the file it would replace, is held.
BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags);

// What SetFileInformationByHandle changes: the file's name (a rename by handle) or its
// deletion when the last handle is closed. Both need a handle opened with DELETE access.
// They act on the name the handle was opened by (or renamed to), and fail with
// ERROR_FILE_NOT_FOUND once that name no longer holds the file.
typedef enum _FILE_INFO_BY_HANDLE_CLASS {
    FileRenameInfo = 3,
    FileDispositionInfo = 4,
} FILE_INFO_BY_HANDLE_CLASS;
typedef struct _FILE_DISPOSITION_INFO {
    BOOLEAN DeleteFile;
} FILE_DISPOSITION_INFO;
// FileName holds FileNameLength bytes (no terminator counted); RootDirectory must be null.
typedef struct _FILE_RENAME_INFO {
    union {
        BOOLEAN ReplaceIfExists;
        DWORD Flags;
    };
    HANDLE RootDirectory;
    DWORD FileNameLength;
    WCHAR FileName[1];
} FILE_RENAME_INFO;
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                DWORD size);

HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name);
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES security, LONG initialCount, LONG maximumCount,
                        LPCSTR name);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL ReleaseMutex(HANDLE mutex);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// The slim reader/writer lock. Plug-ins find these through LoadLibraryA("kernel32.dll")
// and GetProcAddress, as on Windows; they are declared here for the layer's own tests.
void InitializeSRWLock(PSRWLOCK lock);
void AcquireSRWLockShared(PSRWLOCK lock);
void ReleaseSRWLockShared(PSRWLOCK lock);
void AcquireSRWLockExclusive(PSRWLOCK lock);
void ReleaseSRWLockExclusive(PSRWLOCK lock);
}
#pragma GCC visibility pop

// The library entry routine's role on this platform: call entry(module, DLL_PROCESS_ATTACH)
// when the shared library is loaded, with the library's own module handle.
PLATFORM_LAYER_API HMODULE PlatformModuleOf(const void* addressInModule);
#define PLATFORM_LIBRARY_ENTRY_ROUTINE(entry)                                                      \
    __attribute__((constructor)) static void PlatformLibraryAttach_##entry()                       \
    {                                                                                              \
        entry(PlatformModuleOf((const void*)&PlatformLibraryAttach_##entry), DLL_PROCESS_ATTACH,   \
              nullptr);                                                                            \
    }
#endif  // RC_INVOKED
