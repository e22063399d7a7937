// The MPEG-4 library's streaming benchmark, one step per run so that each step's
// time and peak memory can be measured on its own:
//   mp4_bench write FILE MINUTES   AAC-sized samples (about 370 bytes per 1024
//                                  frames at 44.1 kHz) with items, then MP4Close
//   mp4_bench optimize FROM TO     MP4Optimize
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mp4.h"

namespace {

int Write(const char* path, unsigned minutes)
{
    char major[] = "mp42";
    char b0[] = "mp42", b1[] = "isom", b2[] = "3gp4", b3[] = "3gp6";
    char* brands[] = {b0, b1, b2, b3};
    MP4FileHandle file = MP4CreateEx(path, MP4_DETAILS_ERROR, 0, 1, 1, major, 0, brands, 4);
    if (!file)
        return 1;
    MP4SetTimeScale(file, 90000);
    MP4SetAudioProfileLevel(file, 0x29);
    MP4TrackId track = MP4AddAudioTrack(file, 44100, MP4_INVALID_DURATION);
    const uint8_t config[2] = {0x12, 0x10};
    MP4SetTrackESConfiguration(file, track, config, 2);
    MP4SetMetadataName(file, "benchmark");
    MP4SetMetadataArtist(file, "artist");
    const uint64_t samples = uint64_t(minutes) * 60 * 44100 / 1024;
    std::vector<uint8_t> frame(512);
    uint32_t state = 12345;
    for (auto& byte : frame)
        byte = static_cast<uint8_t>(state = state * 1103515245 + 12345);
    for (uint64_t i = 0; i < samples; ++i) {
        state = state * 1103515245 + 12345;
        uint32_t size = 340 + (state >> 16) % 61;  // 340..400 bytes, 370 on average
        if (!MP4WriteSample(file, track, frame.data(), size, 1024)) {
            MP4Close(file);
            return 1;
        }
    }
    MP4Close(file);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "write") == 0)
        return Write(argv[2], static_cast<unsigned>(std::atoi(argv[3])));
    if (argc == 4 && std::strcmp(argv[1], "optimize") == 0)
        return MP4Optimize(argv[2], argv[3], MP4_DETAILS_ERROR) ? 0 : 1;
    std::fprintf(stderr, "usage: %s write FILE MINUTES | optimize FROM TO\n", argv[0]);
    return 2;
}
