// The MPEG-4 (ISO base media) file library: the classic mp4v2 C interface that the
// plug-ins write through, with the system's additions. File names are UTF-8.
// Failures inside are MP4Error objects; no exception of any kind leaves these
// functions: they answer false, 0 or an invalid value, and print to stderr only when
// the file's verbosity has MP4_DETAILS_ERROR. The header compiles as C as well; C callers pass every
// argument.
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
// A default argument, for C++ callers only.
#define MP4_DEFAULT(value) = value
extern "C" {
#else
#define MP4_DEFAULT(value)
#endif

typedef void* MP4FileHandle;
typedef uint32_t MP4TrackId;
typedef uint64_t MP4Duration;

#define MP4_INVALID_FILE_HANDLE ((MP4FileHandle)0)
#define MP4_INVALID_TRACK_ID ((MP4TrackId)0)
#define MP4_INVALID_DURATION ((MP4Duration)-1)
#define MP4_MPEG4_AUDIO_TYPE 0x40
#define MP4_DETAILS_ERROR 0x00000001
#define MP4_DETAILS_READ 0x00000004

// --- Files -----------------------------------------------------------------
MP4FileHandle MP4CreateEx(const char* fileName, uint32_t verbosity MP4_DEFAULT(0),
                          uint32_t flags MP4_DEFAULT(0), int add_ftyp MP4_DEFAULT(1),
                          int add_iods MP4_DEFAULT(1), char* majorBrand MP4_DEFAULT(0),
                          uint32_t minorVersion MP4_DEFAULT(0),
                          char** supportedBrands MP4_DEFAULT(0),
                          uint32_t supportedBrandsCount MP4_DEFAULT(0));
MP4FileHandle MP4Read(const char* fileName, uint32_t verbosity MP4_DEFAULT(0));
// A file of MP4CreateEx is this process's alone from its creation: a file another live
// writer holds refuses the create (a killed run's leftover, or a symbolic link, is removed
// first and never followed). MP4Close writes it and keeps holding it, through MP4Optimize,
// until MP4RemoveFile removes it; the hold ends with the process at the latest.
// A close fails, and removes the file, when anything did not reach the disk, or when memory
// ran out while the file was given something to store (an item, a box, a sample, the
// operation answering false): a file never lacks what it was given, whether or not its
// writer looks at the results. MP4Optimize of a file whose close failed fails in turn.
// An operation that refuses its arguments marks nothing.
void MP4Close(MP4FileHandle hFile);
// Removes a closed file of MP4CreateEx that this process still holds, and lets the hold
// go. False for any other name: a file this process did not make is left alone.
bool MP4RemoveFile(const char* fileName);
// Rewrites a closed file with 'moov' ahead of 'mdat'. The new file appears under
// newFileName only once it is complete (NULL: replaces existingFileName).
bool MP4Optimize(const char* existingFileName, const char* newFileName MP4_DEFAULT(0),
                 uint32_t verbosity MP4_DEFAULT(0));

// --- Movie and tracks -------------------------------------------------------
bool MP4SetTimeScale(MP4FileHandle hFile, uint32_t value);
void MP4SetAudioProfileLevel(MP4FileHandle hFile, uint8_t value);
MP4TrackId MP4AddAudioTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration,
                            uint8_t audioType MP4_DEFAULT(MP4_MPEG4_AUDIO_TYPE));
bool MP4SetTrackESConfiguration(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pConfig,
                                uint32_t configSize);
bool MP4SetTrackIntegerProperty(MP4FileHandle hFile, MP4TrackId trackId, const char* propName,
                                int64_t value);
bool MP4SetTrackBytesProperty(MP4FileHandle hFile, MP4TrackId trackId, const char* propName,
                              const uint8_t* pValue, uint32_t valueSize);
bool MP4WriteSample(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pBytes,
                    uint32_t numBytes, MP4Duration duration MP4_DEFAULT(MP4_INVALID_DURATION),
                    MP4Duration renderingOffset MP4_DEFAULT(0),
                    bool isSyncSample MP4_DEFAULT(true));

// --- iTunes-style items under moov.udta.meta.ilst ----------------------------
bool MP4SetMetadataName(MP4FileHandle hFile, const char* value);
bool MP4SetMetadataArtist(MP4FileHandle hFile, const char* value);
bool MP4SetMetadataAlbumArtist(MP4FileHandle hFile, const char* value);
bool MP4SetMetadataAlbum(MP4FileHandle hFile, const char* value);
bool MP4SetMetadataComment(MP4FileHandle hFile, const char* value);
bool MP4SetMetadataYear(MP4FileHandle hFile, const char* value);
bool MP4SetMetadataWriter(MP4FileHandle hFile, const char* value);
bool MP4SetMetadataTool(MP4FileHandle hFile, const char* value);
bool MP4SetMetadataGenre(MP4FileHandle hFile, const char* value);
bool MP4SetMetadataTrack(MP4FileHandle hFile, uint16_t track, uint16_t totalTracks);
bool MP4SetMetadataDisk(MP4FileHandle hFile, uint16_t disk, uint16_t totalDisks);
bool MP4SetMetadataCompilation(MP4FileHandle hFile, uint8_t cpl);
bool MP4SetMetadataCoverArt(MP4FileHandle hFile, const uint8_t* coverArt, uint32_t size);
bool MP4SetMetadataFreeForm(MP4FileHandle hFile, const char* name, const uint8_t* pValue,
                            uint32_t valueSize, const char* owner MP4_DEFAULT(0));

// The system's additions: four text items and the one-byte rating item.
bool MP4SetLyricsText(MP4FileHandle hFile, const char* text);
bool MP4SetCopyrightText(MP4FileHandle hFile, const char* text);
bool MP4SetUrlText(MP4FileHandle hFile, const char* text);
bool MP4SetEncodedByText(MP4FileHandle hFile, const char* text);
bool MP4SetRatingByte(MP4FileHandle hFile, uint8_t rating);

// Appends a 'uuid' box (16-byte extended type, opaque payload) to moov.udta.
bool MP4AddUdtaUuid(MP4FileHandle hFile, const uint8_t* extendedType, const uint8_t* payload,
                    uint32_t payloadLength);

// --- Reading back -----------------------------------------------------------
// A property by its dotted path from the top of the file ("moov.trak[0].mdia.mdhd.timeScale").
bool MP4GetIntegerProperty(MP4FileHandle hFile, const char* propName, uint64_t* value);
// A copy of a byte property; release it with MP4Free.
bool MP4GetBytesProperty(MP4FileHandle hFile, const char* propName, uint8_t** ppValue,
                         uint32_t* pValueSize);
void MP4Free(void* p);

#ifdef __cplusplus
}
#endif
