/* The library's header used from C: a file written through the C interface and
   read back. Exit status 0 when every step holds; each failed step is named on
   stderr. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "mp4.h"

static int failures = 0;

static void Check(int holds, const char* step)
{
    if (!holds) {
        fprintf(stderr, "failed: %s\n", step);
        ++failures;
    }
}

/* Writes temp, optimises it into final and reads final back: 0 when every step held. */
static int WriteAndReadBack(const char* temp, const char* final)
{
    char major[] = "M4A ";
    char brand0[] = "M4A ", brand1[] = "mp42";
    char* brands[2];
    const uint8_t config[2] = {0x12, 0x10};
    const uint8_t sample[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    MP4FileHandle file;
    MP4TrackId track;
    uint64_t value = 0;
    uint8_t* bytes = NULL;
    uint32_t size = 0;
    int i;

    brands[0] = brand0;
    brands[1] = brand1;

    file = MP4CreateEx(temp, 0, 0, 1, 1, major, 0, brands, 2);
    Check(file != MP4_INVALID_FILE_HANDLE, "create");
    if (file == MP4_INVALID_FILE_HANDLE)
        return 1;
    Check(MP4SetTimeScale(file, 44100), "time scale");
    track = MP4AddAudioTrack(file, 44100, 1024, MP4_MPEG4_AUDIO_TYPE);
    Check(track != MP4_INVALID_TRACK_ID, "add track");
    Check(MP4SetTrackESConfiguration(file, track, config, sizeof config), "decoder configuration");
    for (i = 0; i < 3; ++i)
        Check(MP4WriteSample(file, track, sample, sizeof sample, 1024, 0, true), "write sample");
    Check(MP4SetMetadataName(file, "From C"), "name item");
    Check(MP4SetRatingByte(file, 64), "rating item");
    Check(!MP4SetLyricsText(MP4_INVALID_FILE_HANDLE, "x"), "no file, no item");
    MP4Close(file);
    Check(MP4Optimize(temp, final, 0), "optimise");

    file = MP4Read(final, 0);
    Check(file != MP4_INVALID_FILE_HANDLE, "read");
    if (file == MP4_INVALID_FILE_HANDLE)
        return 1;
    Check(MP4GetIntegerProperty(file, "moov.trak.mdia.minf.stbl.stsz.sampleCount", &value) &&
              value == 3,
          "sample count");
    Check(MP4GetIntegerProperty(file, "moov.trak.mdia.mdhd.timeScale", &value) && value == 44100,
          "media time scale");
    Check(MP4GetBytesProperty(file, "moov.udta.meta.ilst.\xA9nam.data.metadata", &bytes, &size) &&
              size == 6 && memcmp(bytes, "From C", 6) == 0,
          "name read back");
    MP4Free(bytes);
    Check(MP4GetIntegerProperty(file, "moov.udta.meta.ilst.popm.data.flags", &value) && value == 21,
          "rating flags");
    MP4Close(file);
    return failures == 0 ? 0 : 1;
}

int main(void)
{
    /* A folder of its own in the system's temporary folder, as every test's, removed with
       the files at the end. */
    const char* system = getenv("TMPDIR");
    char folder[4096], temp[4200], final[4200];
    int status;

    snprintf(folder, sizeof folder, "%s/tolvana-test-XXXXXX",
             system != NULL && *system != '\0' ? system : "/tmp");
    if (mkdtemp(folder) == NULL) {
        perror("no temporary folder");
        return 1;
    }
    snprintf(temp, sizeof temp, "%s/t.m4a.tmp", folder);
    snprintf(final, sizeof final, "%s/t.m4a", folder);
    status = WriteAndReadBack(temp, final);
    remove(temp);
    remove(final);
    rmdir(folder);
    return status;
}
