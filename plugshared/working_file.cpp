#include "working_file.h"

#include <cstring>
#include <cwchar>

#include "export_barrier.h"
#include "mp4_native_file.h"
#include "output_paths.h"

namespace {

// Marks the file of a handle with delete access for deletion when the handle closes.
void DeleteOnClose(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Clears the name by the MPEG-4 library's leftover rule, so that both containers' working
// names treat what they find alike: a file nobody holds goes, a held one stays, a folder
// stays, anything else (a link, never followed, a FIFO, a socket) goes as itself. Where the
// file system keeps no locks a leftover is replaced. Whatever stays, the exclusive create
// then refuses.
void RemoveLeftover(const wchar_t* name)
{
    RunIgnoringExceptions([name] {
        mp4native::RemoveAbandoned(PlatformPathToUtf8(name), mp4native::UntoldOwner::Remove);
    });
}

}  // namespace

HANDLE CreateWorkingFile(const wchar_t* name)
{
    RemoveLeftover(name);
    // While this handle is open no other may delete or rename the file, so it is renamed
    // or deleted through the handle itself (delete access). Writing is shared for the one
    // other writer, tagforge, which appends the ID3v1 tag by name before the rename.
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE | DELETE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool PublishWorkingFile(HANDLE& file, const wchar_t* final)
{
    // The record ends in the name; its own one-character array holds the terminator. It
    // lives on the stack: nothing is allocated at the end of an encode.
    alignas(FILE_RENAME_INFO) unsigned char
        record[sizeof(FILE_RENAME_INFO) + OutputPathCapacity * sizeof(WCHAR)];
    const std::size_t length = std::wcslen(final);
    if (length >= OutputPathCapacity) {
        DiscardWorkingFile(file);
        return false;
    }
    auto* request = reinterpret_cast<FILE_RENAME_INFO*>(record);
    request->ReplaceIfExists = TRUE;
    request->RootDirectory = nullptr;
    request->FileNameLength = static_cast<DWORD>(length * sizeof(WCHAR));
    std::memcpy(request->FileName, final, (length + 1) * sizeof(WCHAR));
    // On the disk before it takes the name: a power loss must not leave an empty file
    // where the older one was.
    if (!FlushFileBuffers(file) ||
        !SetFileInformationByHandle(file, FileRenameInfo, request, sizeof record)) {
        DiscardWorkingFile(file);
        return false;
    }
    // Result ignored: the file is on the disk under its final name already.
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    return true;
}

void DiscardWorkingFile(HANDLE& file)
{
    if (file == INVALID_HANDLE_VALUE)
        return;
    DeleteOnClose(file);
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
}
