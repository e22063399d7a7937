// The C interface: each function runs behind the guard, which turns whatever the library
// throws into the function's failure value.
#include "mp4.h"

#include <cstring>

#include "mp4_api_guard.h"
#include "mp4_held_files.h"

// The flags argument is ignored. The new MP4File is held by a unique_ptr until Create returns, so
// a throw from Create destroys it and the caller gets MP4_INVALID_FILE_HANDLE. On success the
// handle is the released MP4File pointer, which MP4Close later deletes.
MP4FileHandle MP4CreateEx(const char* fileName, uint32_t verbosity, uint32_t /*flags*/,
                          int add_ftyp, int add_iods, char* majorBrand, uint32_t minorVersion,
                          char** supportedBrands, uint32_t supportedBrandsCount)
{
    return MP4Guard<MP4FileHandle>(verbosity, MP4_INVALID_FILE_HANDLE, [&]() -> MP4FileHandle {
        auto file = std::make_unique<MP4File>(verbosity);
        file->Create(fileName, add_ftyp != 0, add_iods != 0, majorBrand, minorVersion,
                     supportedBrands, supportedBrandsCount);
        return file.release();
    });
}

bool MP4RemoveFile(const char* fileName)
{
    // The name's copy may find no memory: false then, and the file stays held.
    return MP4Guard(0, false, [&] { return fileName && mp4held::Remove(fileName); });
}

// Follows the same ownership pattern as MP4CreateEx: a failed Read destroys the object and answers
// the invalid handle.
MP4FileHandle MP4Read(const char* fileName, uint32_t verbosity)
{
    return MP4Guard<MP4FileHandle>(verbosity, MP4_INVALID_FILE_HANDLE, [&]() -> MP4FileHandle {
        auto file = std::make_unique<MP4File>(verbosity);
        file->Read(fileName);
        return file.release();
    });
}

// A failing Close is reported through the guard and dropped, and the object is deleted either way,
// so the handle is dead after this call whatever happened. A null handle makes the guard answer at
// once, and deleting null does nothing.
void MP4Close(MP4FileHandle hFile)
{
    MP4FileGuard(hFile, false, [](MP4File* file) {
        file->Close();
        return true;
    });
    // Throws nothing: the file's parts only close their streams and let holds go.
    delete static_cast<MP4File*>(hFile);
}

// This setter and the ones after it answer true once the member call returns, because those
// members report failure only by throwing. The guard turns the throw into false and, when memory
// ran out, marks the file.
bool MP4SetTimeScale(MP4FileHandle hFile, uint32_t value)
{
    return MP4FileGuard(hFile, false, [&](MP4File* file) {
        file->SetTimeScale(value);
        return true;
    });
}

// The guard's result is dropped, so a failure here is visible only through verbosity output or a
// failing close.
void MP4SetAudioProfileLevel(MP4FileHandle hFile, uint8_t value)
{
    MP4FileGuard(hFile, false, [&](MP4File* file) {
        file->SetAudioProfileLevel(value);
        return true;
    });
}

MP4TrackId MP4AddAudioTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration,
                            uint8_t audioType)
{
    return MP4FileGuard(hFile, MP4_INVALID_TRACK_ID, [&](MP4File* file) {
        return file->AddAudioTrack(timeScale, sampleDuration, audioType);
    });
}

bool MP4SetTrackESConfiguration(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pConfig,
                                uint32_t configSize)
{
    return MP4FileGuard(hFile, false, [&](MP4File* file) {
        file->SetTrackESConfiguration(trackId, pConfig, configSize);
        return true;
    });
}

bool MP4SetTrackIntegerProperty(MP4FileHandle hFile, MP4TrackId trackId, const char* propName,
                                int64_t value)
{
    return MP4FileGuard(hFile, false, [&](MP4File* file) {
        file->SetTrackIntegerProperty(trackId, propName, value);
        return true;
    });
}

bool MP4SetTrackBytesProperty(MP4FileHandle hFile, MP4TrackId trackId, const char* propName,
                              const uint8_t* pValue, uint32_t valueSize)
{
    return MP4FileGuard(hFile, false, [&](MP4File* file) {
        file->SetTrackBytesProperty(trackId, propName, pValue, valueSize);
        return true;
    });
}

bool MP4WriteSample(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pBytes,
                    uint32_t numBytes, MP4Duration duration, MP4Duration renderingOffset,
                    bool isSyncSample)
{
    return MP4FileGuard(hFile, false, [&](MP4File* file) {
        file->WriteSample(trackId, pBytes, numBytes, duration, renderingOffset, isSyncSample);
        return true;
    });
}

bool MP4AddUdtaUuid(MP4FileHandle hFile, const uint8_t* extendedType, const uint8_t* payload,
                    uint32_t payloadLength)
{
    return MP4FileGuard(hFile, false, [&](MP4File* file) {
        // Unlike the setters above, this passes on AddUdtaUuid's own answer rather than a fixed
        // true.
        return file->AddUdtaUuid(extendedType, payload, payloadLength);
    });
}

bool MP4GetIntegerProperty(MP4FileHandle hFile, const char* propName, uint64_t* value)
{
    // Uses the read guard, so a failure here never marks the file. The path is resolved from
    // Root(); a missing or non-integer property throws inside IntegerProperty and comes back as
    // false.
    return MP4FileReadGuard(hFile, false, [&](MP4File* file) {
        if (!propName || !value)
            return false;
        *value = file->Root()->IntegerProperty(propName)->Value();
        return true;
    });
}

bool MP4GetBytesProperty(MP4FileHandle hFile, const char* propName, uint8_t** ppValue,
                         uint32_t* pValueSize)
{
    return MP4FileReadGuard(hFile, false, [&](MP4File* file) {
        if (!propName || !ppValue || !pValueSize)
            return false;
        const std::vector<uint8_t>& bytes = file->Root()->BytesProperty(propName)->Value();
        *ppValue = static_cast<uint8_t*>(std::malloc(bytes.size() ? bytes.size() : 1));
        // When malloc fails this answers false directly: *ppValue is left null and *pValueSize is
        // untouched.
        if (!*ppValue)
            return false;
        if (!bytes.empty())
            std::memcpy(*ppValue, bytes.data(), bytes.size());
        *pValueSize = static_cast<uint32_t>(bytes.size());
        return true;
    });
}

// Pairs with the malloc in MP4GetBytesProperty; copies handed out by it must come back here.
void MP4Free(void* p)
{
    std::free(p);
}
