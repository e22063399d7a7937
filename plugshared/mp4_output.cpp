#include "mp4_output.h"

#include <string>

#include "win32/win32.h"

EncodeStatus FinishMp4Output(bool finished, MP4FileHandle& file, const wchar_t* workingPath,
                             const wchar_t* finalPath)
{
    if (file == MP4_INVALID_FILE_HANDLE)
        return finished ? EncodeFileError : EncodeOk;
    // The names are made first: nothing may stop the working file's removal once it is closed.
    const std::string working = PlatformPathToUtf8(workingPath);
    const std::string final = finished ? PlatformPathToUtf8(finalPath) : std::string();
    MP4Close(file);
    file = MP4_INVALID_FILE_HANDLE;
    EncodeStatus result = EncodeOk;
    // A close that failed has removed the file, so the pass fails too.
    if (finished && !MP4Optimize(working.c_str(), final.c_str(), 0))
        result = EncodeFileError;
    // The library has held the closed file until now, so no other run had it meanwhile.
    MP4RemoveFile(working.c_str());
    return result;
}

void DiscardMp4Output(MP4FileHandle& file, const wchar_t* workingPath)
{
    FinishMp4Output(false, file, workingPath, nullptr);
}
