/*
 * Appends bytes to the end of an existing disk file through the Windows handle calls. If the write
 * does not finish, the file is cut back to its former length.
 */
#include "id3v1_file.h"

#include <windows.h>

namespace tagforge {

bool AppendToExistingFile(const wchar_t* path, const char* data, size_t size)
{
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER end = {};
    bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &end) &&
              SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    if (ok) {
        const char* at = data;
        size_t left = size;
        while (ok && left > 0) {
            DWORD written = 0;
            // WriteFile takes a DWORD count, so a larger buffer goes in pieces of at most 2^30
            // bytes; a write that moves nothing stops the loop rather than spinning.
            const DWORD piece = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
            ok = WriteFile(file, at, piece, &written, nullptr) && written > 0;
            at += written;
            left -= written;
        }
        if (!ok) {
            // Part of a tag is worse than none: the file goes back to its old end.
            if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN))
                SetEndOfFile(file);
        }
    }
    if (!CloseHandle(file))
        ok = false;
    return ok;
}

}  // namespace tagforge
