#include "mp4_native_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

namespace mp4native {
namespace {

thread_local DWORD lastError = 0;

// The system's names are UTF-16; a name that is not valid UTF-8 opens nothing.
bool Wide(const std::string& name, std::wstring& wide)
{
    wide.clear();
    if (name.empty()) {
        lastError = ERROR_INVALID_NAME;
        return false;
    }
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                   static_cast<int>(name.size()), nullptr, 0);
    if (size <= 0) {
        lastError = ERROR_NO_UNICODE_TRANSLATION;
        return false;
    }
    wide.resize(static_cast<size_t>(size));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                        wide.data(), size);
    return true;
}

HANDLE SystemHandle(FILE* file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// Files are opened as the POSIX build opens them: others may read, write, rename and delete.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FILE* StreamOver(HANDLE handle, int flags, const char* mode)
{
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        lastError = GetLastError();
        CloseHandle(handle);
        return nullptr;
    }
    FILE* file = _fdopen(fd, mode);
    if (!file) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        _close(fd);
    }
    return file;
}

FILE* Open(const std::string& name, DWORD access, DWORD disposition, int flags, const char* mode,
           DWORD attributes = FILE_ATTRIBUTE_NORMAL)
{
    std::wstring wide;
    if (!Wide(name, wide))
        return nullptr;
    HANDLE handle =
        CreateFileW(wide.c_str(), access, ShareAll, nullptr, disposition, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        lastError = GetLastError();
        return nullptr;
    }
    return StreamOver(handle, flags, mode);
}

// A link at the name is opened as itself, so it counts as existing and is never followed.
FILE* OpenNew(const std::string& name, bool& exists)
{
    FILE* file = Open(name, GENERIC_WRITE, CREATE_NEW, _O_WRONLY | _O_BINARY, "wb",
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    exists = !file && (lastError == ERROR_FILE_EXISTS || lastError == ERROR_ALREADY_EXISTS);
    return file;
}

}  // namespace

FILE* OpenForWriting(const std::string& name)
{
    return Open(name, GENERIC_WRITE, CREATE_ALWAYS, _O_WRONLY | _O_BINARY, "wb");
}

// The hold is a second handle on the file, with read access (a handle without data access
// takes no part in sharing): a handle that shares nothing cannot be opened while it lasts,
// and the system closes it when the process dies. It shares deletion, so that the writer
// itself can still rename its file, and has delete access, so that RemoveHeld deletes
// through it.
FILE* OpenNewHeld(const std::string& name, bool& taken, Hold& hold)
{
    hold = NoHold;
    FILE* file = OpenNew(name, taken);
    if (!file)
        return nullptr;
    std::wstring wide;
    Wide(name, wide);
    HANDLE held = CreateFileW(wide.c_str(), GENERIC_READ | DELETE, ShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        lastError = GetLastError();
        std::fclose(file);
        DeleteFileW(wide.c_str());
        return nullptr;
    }
    hold = reinterpret_cast<Hold>(held);
    return file;
}

void ReleaseHold(Hold& hold)
{
    if (hold != NoHold)
        CloseHandle(reinterpret_cast<HANDLE>(hold));
    hold = NoHold;
}

// Windows always tells a held file: untold owners do not occur here.
Leftover RemoveAbandoned(const std::string& name, UntoldOwner /*untold*/)
{
    std::wstring wide;
    if (!Wide(name, wide))
        return Leftover::Kept;
    // Sharing nothing: this open fails while anyone still holds the file. A link, a junction
    // or a socket (each a reparse point) is opened, and deleted, as itself; backup semantics
    // let a folder be opened too, so that it can be told from a link to one.
    HANDLE file =
        CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return Leftover::None;
        return error == ERROR_SHARING_VIOLATION ? Leftover::Held : Leftover::Kept;
    }
    Leftover found = Leftover::Kept;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(file, &info)) {
        const DWORD attributes = info.dwFileAttributes;
        const bool folder =
            (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        FILE_DISPOSITION_INFO disposition = {TRUE};
        if (!folder &&
            SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition))
            found = Leftover::None;
    }
    CloseHandle(file);
    return found;
}

bool RemoveHeld(const std::string& /*name*/, Hold& hold)
{
    // Through the hold itself: whatever name the file goes by, it is this file that goes,
    // when the hold closes.
    bool removed = false;
    if (hold != NoHold) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        removed = SetFileInformationByHandle(reinterpret_cast<HANDLE>(hold), FileDispositionInfo,
                                             &disposition, sizeof disposition);
        if (!removed)
            lastError = GetLastError();
    }
    ReleaseHold(hold);
    return removed;
}

bool StillNamed(const std::string& name, Hold hold)
{
    std::wstring wide;
    if (hold == NoHold || !Wide(name, wide))
        return false;
    // No data access: this open takes no part in sharing.
    HANDLE named = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION held, current;
    const bool same = GetFileInformationByHandle(reinterpret_cast<HANDLE>(hold), &held) &&
                      GetFileInformationByHandle(named, &current) &&
                      held.dwVolumeSerialNumber == current.dwVolumeSerialNumber &&
                      held.nFileIndexHigh == current.nFileIndexHigh &&
                      held.nFileIndexLow == current.nFileIndexLow;
    CloseHandle(named);
    return same;
}

FILE* OpenForReading(const std::string& name)
{
    return Open(name, GENERIC_READ, OPEN_EXISTING, _O_RDONLY | _O_BINARY, "rb");
}

bool Seek(FILE* file, uint64_t offset)
{
    if (_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0)
        return true;
    lastError = ERROR_SEEK;
    return false;
}

bool SyncToDisk(FILE* file)
{
    if (FlushFileBuffers(SystemHandle(file)))
        return true;
    lastError = GetLastError();
    return false;
}

bool SizeOf(FILE* file, uint64_t& size)
{
    LARGE_INTEGER length;
    if (!GetFileSizeEx(SystemHandle(file), &length)) {
        lastError = GetLastError();
        return false;
    }
    size = static_cast<uint64_t>(length.QuadPart);
    return true;
}

int64_t ReadAt(FILE* file, uint64_t offset, void* data, size_t count)
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD piece = static_cast<DWORD>(count < (1u << 30) ? count : (1u << 30));
    DWORD got = 0;
    if (!ReadFile(SystemHandle(file), data, piece, &got, &at)) {
        DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF)
            return 0;
        lastError = error;
        return -1;
    }
    return got;
}

int64_t CopyRange(FILE*, uint64_t&, FILE*, size_t)
{
    return 0;
}

bool RenameReplacing(const std::string& from, const std::string& to)
{
    std::wstring wideFrom, wideTo;
    if (!Wide(from, wideFrom) || !Wide(to, wideTo))
        return false;
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    lastError = GetLastError();
    return false;
}

bool RemoveFile(const std::string& name)
{
    std::wstring wide;
    if (!Wide(name, wide))
        return false;
    if (DeleteFileW(wide.c_str()))
        return true;
    lastError = GetLastError();
    return false;
}

uint32_t ProcessNumber()
{
    return static_cast<uint32_t>(GetCurrentProcessId());
}

// Either slash separates folders, and a drive's colon ends its part ("D:a.m4a" lies in
// drive D's current folder).
size_t FolderPartLength(const std::string& name)
{
    size_t separator = name.find_last_of("\\/:");
    return separator == std::string::npos ? 0 : separator + 1;
}

std::string LastError()
{
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, lastError, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = "system error " + std::to_string(lastError);
    if (length && text) {
        int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                       nullptr, nullptr);
        std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
        if (size > 0)
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size,
                                nullptr, nullptr);
        while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' '))
            utf8.pop_back();
        if (!utf8.empty())
            message = utf8;
    }
    LocalFree(text);
    return message;
}

}  // namespace mp4native
