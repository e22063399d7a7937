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
