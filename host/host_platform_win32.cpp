#include "host_platform.h"

#include <windows.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include <cstdio>
#include <cstring>

#include "aacplug_windows_names.h"
#include "encode_job.h"
#include "encode_pool.h"
#include "output_names.h"
#include "text_conversion.h"

namespace riplhost::platform {
namespace {

// Empty for a name that is not valid UTF-8, which no file of the system has.
std::wstring Wide(const std::string& utf8)
{
    std::wstring wide;
    if (!Utf8ToWide(utf8, wide))
        wide.clear();
    return wide;
}

// The system calls this on a thread of its own. For Ctrl-C and Ctrl-Break the encodes
// stop at their next piece and the program ends by itself. For a closed console, a log-off
// or a shut-down the system ends the process as soon as this returns (and after about five
// seconds in any case), so it waits here for the encodes to discard their temporary files.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    RequestInterrupt();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitUntilEncodesClosed(std::chrono::milliseconds(3000));
    return TRUE;
}

}  // namespace

void* OpenLibrary(const std::string& path, std::string& error)
{
    HMODULE library = LoadLibraryW(Wide(path).c_str());
    if (!library)
        error = "system error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(library);
}

void* FindSymbol(void* library, const char* name)
{
    // aacplug's entry points are exported under the names Microsoft's compiler gives them.
    for (const auto& entry : windows_names::Exports)
        if (std::strcmp(entry.gnu, name) == 0)
            name = entry.msvc;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}

FILE* OpenRegularFile(const std::string& path, uint64_t& size, std::string& error, bool* missing)
{
    if (missing)
        *missing = false;
    const std::wstring name = Wide(path);
    struct _stat64 st { };
    if (name.empty() || _wstat64(name.c_str(), &st) != 0) {
        const int why = name.empty() ? ENOENT : errno;
        if (missing)
            *missing = why == ENOENT;
        error = std::strerror(why);
        return nullptr;
    }
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        error = (st.st_mode & _S_IFMT) == _S_IFDIR ? "a folder, not a file" : "not a regular file";
        return nullptr;
    }
    FILE* file = _wfopen(name.c_str(), L"rb");
    if (!file) {
        error = std::strerror(errno);
        return nullptr;
    }
    size = uint64_t(st.st_size);
    return file;
}

bool ReplaceFileContents(const std::string& path, const void* data, size_t size, std::string& error)
{
    const std::string temporary = path + ".tmp" + std::to_string(GetCurrentProcessId());
    const std::wstring wideTemporary = Wide(temporary);
    HANDLE file = CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot create " + temporary + ": system error " + std::to_string(GetLastError());
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, data, DWORD(size), &written, nullptr) && written == size &&
              FlushFileBuffers(file);
    DWORD failure = ok ? 0 : GetLastError();
    if (!CloseHandle(file) && ok) {
        ok = false;
        failure = GetLastError();
    }
    if (!ok) {
        error = "cannot write " + temporary + ": system error " + std::to_string(failure);
        DeleteFileW(wideTemporary.c_str());
        return false;
    }
    if (!MoveFileExW(wideTemporary.c_str(), Wide(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = "cannot replace " + path + ": system error " + std::to_string(GetLastError());
        DeleteFileW(wideTemporary.c_str());
        return false;
    }
    return true;
}

bool HeldByAnotherProcess(const std::string& path)
{
    const std::wstring name = Wide(path);
    if (name.empty())
        return false;
    // Sharing nothing, the open fails exactly when another handle is open on the file; a
    // link is looked at itself, not followed.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(file);
    return false;
}

// A colon would write to an alternate data stream of the file before it.
bool ForbiddenInFileName(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || std::strchr("\\/:*?\"<>|", c) != nullptr;
}

// Such a name opens the device instead of a file, in any folder.
bool ReservedForDevice(const std::string& fileName)
{
    return IsWindowsDeviceName(fileName);
}

bool IsPathSeparator(char c)
{
    return c == '\\' || c == '/';
}

char PathSeparator()
{
    return '\\';
}

size_t FolderPartLength(const std::string& path)
{
    const size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos)
        return separator + 1;
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive ? 2 : 0;
}

std::string StoredFileName(const std::string& name)
{
    const size_t kept = name.find_last_not_of(". ");
    return kept == std::string::npos ? std::string() : name.substr(0, kept + 1);
}

// The C++ library's own absolute() takes "\\server\share" for a folder of the current
// drive's root and "\\?\" for a folder named "?": the system's resolution is the one the
// file's creation follows.
bool AbsolutePath(const std::string& path, std::string& absolute, std::string& error)
{
    const std::wstring name = Wide(path);
    if (name.empty()) {
        error = "the path " + path + " is not valid UTF-8";
        return false;
    }
    std::wstring full(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            GetFullPathNameW(name.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (length == 0) {
            error = "cannot make " + path + " an absolute path: system error " +
                    std::to_string(GetLastError());
            return false;
        }
        // Too small a buffer gives the size it needs, with the terminator.
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    absolute = WideToUtf8(full);
    return true;
}

bool SameFileName(const std::string& a, const std::string& b)
{
    const std::wstring wideA = Wide(a), wideB = Wide(b);
    // The system's own table of upper case, as its file systems compare names.
    return CompareStringOrdinal(wideA.c_str(), int(wideA.size()), wideB.c_str(), int(wideB.size()),
                                TRUE) == CSTR_EQUAL;
}

bool IsFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<FileIdentity> IdentityOf(const std::string& path, bool followLinks)
{
    const std::wstring name = Wide(path);
    if (name.empty())
        return std::nullopt;
    // No access asked and everything shared: the look disturbs no other handle on the file.
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE file =
        CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!known)
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool SeekFile(FILE* file, int64_t offset, int origin)
{
    return _fseeki64(file, offset, origin) == 0;
}

std::string UserSettingsBase()
{
    const wchar_t* appData = _wgetenv(L"APPDATA");
    return appData && *appData ? WideToUtf8(appData) : std::string(".");
}

std::string LibraryFileName(const std::string& plugin)
{
    return plugin + ".dll";
}

std::string ExecutableFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return {};
    path.resize(slash);
    return WideToUtf8(path);
}

void InstallInterruptHandlers()
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StderrIsTerminal()
{
    return _isatty(_fileno(stderr));
}

// Whether this process may create files in the folder is a question of its access rights,
// which the system answers only by trying; it is left as unknown.
bool LookAtFolder(const std::string& folder, FolderRoom& room)
{
    const std::wstring name = Wide(folder);
    if (name.empty() || GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES)
        return false;
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExW(name.c_str(), &available, nullptr, nullptr))
        room.freeBytes = available.QuadPart;
    // A write-protected medium, or a volume the system mounted read-only.
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD flags = 0;
    if (GetVolumePathNameW(name.c_str(), volume, MAX_PATH + 1) &&
        GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
        room.readOnlyFileSystem = (flags & FILE_READ_ONLY_VOLUME) != 0;
    return true;
}

}  // namespace riplhost::platform
