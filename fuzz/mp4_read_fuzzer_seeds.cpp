// Writes the fuzzers' seed corpus into the folder given: small files that the
// library writes the way the plug-ins do (AAC track with items and a 'uuid'
// box; ALAC track), each as closed and as optimised.
#include <cstdio>
#include <string>
#include <vector>

#include "mp4.h"
#include "mp4_alac.h"

namespace {

// Writes the AAC seed with a movie time scale of 90000 against the track's 44100. Its twelve
// samples are cut from one 40-byte buffer with sizes 20 to 31 (20 + i) and 1024 ticks each, so the
// sample size table needs a row per sample.
void WriteAac(const std::string& path)
{
    char major[] = "mp42";
    char b0[] = "mp42", b1[] = "isom", b2[] = "3gp4", b3[] = "3gp6";
    char* brands[] = {b0, b1, b2, b3};
    MP4FileHandle file = MP4CreateEx(path.c_str(), 0, 0, 1, 1, major, 0, brands, 4);
    MP4SetTimeScale(file, 90000);
    MP4SetAudioProfileLevel(file, 0x29);
    MP4TrackId track = MP4AddAudioTrack(file, 44100, MP4_INVALID_DURATION);
    const uint8_t config[2] = {0x12, 0x10};
    MP4SetTrackESConfiguration(file, track, config, 2);
    MP4SetMetadataTrack(file, 1, 9);
    MP4SetMetadataName(file, "name");
    MP4SetMetadataGenre(file, "Rock");
    MP4SetLyricsText(file, "lyrics");
    MP4SetRatingByte(file, 64);
    const uint8_t cover[4] = {0x89, 'P', 'N', 'G'};
    MP4SetMetadataCoverArt(file, cover, 4);
    std::vector<uint8_t> sample(40, 0x21);
    for (int i = 0; i < 12; ++i)
        MP4WriteSample(file, track, sample.data(), 20 + i, 1024);
    const uint8_t gain[] = {'-', '1', ' ', 'd', 'B'};
    // The freeform item and the 'uuid' box are set after the samples are written, so items are
    // added both before and after the samples. The box payload is the first 8 bytes of the sample
    // buffer.
    MP4SetMetadataFreeForm(file, "replaygain_track_gain", gain, 5, "org.hydrogenaudio.replaygain");
    const uint8_t type[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    MP4AddUdtaUuid(file, type, sample.data(), 8);
    MP4Close(file);
}

// Writes the ALAC seed: five frames of 50 to 54 bytes. The first four last 4096 ticks and the last
// one 100, so the time-to-sample table needs two rows.
void WriteAlac(const std::string& path)
{
    char major[] = "M4A ";
    char b0[] = "M4A ", b1[] = "mp42", b2[] = "isom";
    char* brands[] = {b0, b1, b2};
    MP4FileHandle file = MP4CreateEx(path.c_str(), 0, 0, 1, 1, major, 0, brands, 3);
    MP4SetTimeScale(file, 44100);
    MP4SetAudioProfileLevel(file, 15);
    MP4TrackId track = AddAlacAudioTrack(file, 44100, MP4_INVALID_DURATION);
    std::vector<uint8_t> info(36, 0);
    // The 36-byte value starts with its own length, 36 in the first four bytes read big-endian,
    // then the four letters 'alac'; the rest stays zero.
    info[3] = 36;
    info[4] = 'a', info[5] = 'l', info[6] = 'a', info[7] = 'c';
    MP4SetTrackBytesProperty(file, track, "mdia.minf.stbl.stsd.alac.alacInfo", info.data(), 36);
    std::vector<uint8_t> frame(60, 0x42);
    for (int i = 0; i < 5; ++i)
        MP4WriteSample(file, track, frame.data(), 50 + i, i == 4 ? 100 : 4096);
    MP4SetMetadataArtist(file, "artist");
    MP4Close(file);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    WriteAac(folder + "/aac.m4a.tmp");
    WriteAlac(folder + "/alac.m4a.tmp");
    // Both closed files keep their .tmp names beside the optimised ones. The && skips the ALAC
    // pass when the AAC one fails, and either failure exits with 1.
    bool ok = MP4Optimize((folder + "/aac.m4a.tmp").c_str(), (folder + "/aac.m4a").c_str()) &&
              MP4Optimize((folder + "/alac.m4a.tmp").c_str(), (folder + "/alac.m4a").c_str());
    return ok ? 0 : 1;
}
