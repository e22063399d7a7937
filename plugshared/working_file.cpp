#include "working_file.h"

#include <cstring>
#include <cwchar>

#include "output_paths.h"

namespace {

// Marks the file of a handle with delete access for deletion when the handle closes.
void DeleteOnClose(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Deletes what is at name unless someone holds it. The open shares nothing, so it fails
// while another encode has the file open; it opens a link as itself, so the link goes and
// its target stays.
void RemoveLeftover(const wchar_t* name)
{
    HANDLE leftover =
        CreateFileW(name, DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Nothing there, or a held file: the exclusive create tells which.
    if (leftover == INVALID_HANDLE_VALUE)
        return;
    DeleteOnClose(leftover);
    CloseHandle(leftover);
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
