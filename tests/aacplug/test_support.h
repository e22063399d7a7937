// Helpers shared by the AAC plug-in's tests: a temporary folder, tag objects, test
// signals, driving one encode through the entry points, the outside judges, and a
// small reader of MPEG-4 boxes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "aacplug_exports.h"
#include "common/box_reader.h"
#include "common/command.h"
#include "common/ffmpeg_judge.h"
#include "common/mutagen_judge.h"
#include "common/tag_object.h"
#include "common/temp_folder.h"
#include "common/whole_file.h"
#include "drivers_and_tables.h"
#include "riplbase.h"

namespace aactest {

// The entry points of one loaded copy of the plug-in.
struct AacPlugin {
    decltype(&AACPLUG_Initialize) initialize;
    decltype(&AACPLUG_GetFormatSize) getFormatSize;
    decltype(&AACPLUG_ReplayGain) replayGain;
    decltype(&AACPLUG_GetInputFormat) getInputFormat;
    decltype(&AACPLUG_InitCompress3) initCompress;
    decltype(&AACPLUG_Compress) compress;
    decltype(&AACPLUG_DeinitCompress) deinitCompress;

    // The copy the test program is linked with.
    static AacPlugin Linked();
    // A further copy: the library file copied to copyPath and loaded from there, so that
    // its statics (the encode lock among them) are built anew.
    static AacPlugin LoadCopy(const std::filesystem::path& copyPath);
};

// The built library, found beside the test program.
std::filesystem::path PluginLibraryPath();

// Every key of the host, with tags switched on (ID3v2 in UTF-8).
void FillFullTagSet(testcommon::TagObject& tags);

// Interleaved float PCM: a sine of frequency hz on every channel, amplitude 0.5.
std::vector<float> Sine(uint32_t sampleRate, uint32_t channels, double seconds, double hz);

struct EncodeJob {
    EncoderMode mode = EncoderMode(0);
    AacFormat format = {};  // filled with the mode's defaults when size is 0
    uint32_t sourceChannels = 2;
    uint32_t sourceRate = 44100;
    double seconds = 1.0;
    double hz = 1000.0;
    ID3Helper* tags = nullptr;                                   // an empty tag object when null
    std::vector<std::size_t> pieces = {4096, 1, 333, 17000, 6};  // byte sizes, cycled
    bool finished = true;
    bool* gainFlag = nullptr;
    RIPLREPLAYGAIN* gain = nullptr;
};

struct EncodeResult {
    int open = -1;
    int compress = EncodeOk;  // first failing compress result, or EncodeOk
    int deinit = -1;
    unsigned long channels = 0;
    unsigned long sampleRate = 0;
    std::vector<float> input;  // the PCM that was fed
};

// One whole encode: negotiate, open, feed the job's signal in pieces, close.
EncodeResult Encode(const AacPlugin& plugin, const std::filesystem::path& base,
                    const EncodeJob& job);

// Wide path for the host's path argument.
std::wstring Wide(const std::filesystem::path& path);

// The file decoded by ffmpeg to interleaved float at its own rate and channel count.
std::vector<float> Decode(const std::filesystem::path& file, uint32_t channels, bool* ok);
// Best normalised correlation of channel 0 of decoded against channel 0 of input over
// lags 0..maxLag (decoded delayed against input); the lag found in *lag.
double BestCorrelation(const std::vector<float>& input, const std::vector<float>& decoded,
                       uint32_t channels, std::size_t maxLag, std::size_t* lag);

// The text of the frame with that id in the judge's ID3 report (fact "id3v2_frame" or
// "id3v1_frame"); empty when there is none.
std::string FrameText(const testcommon::JudgeReport& report, const std::string& fact,
                      const std::string& id);

using testcommon::ReadBytes;
using testcommon::ReadText;
// Files in folder (not recursive), by name.
std::vector<std::string> FileNames(const std::filesystem::path& folder);

// --- MPEG-4 boxes ------------------------------------------------------------

// The facts of an AAC MPEG-4 file the tests check.
struct Mp4Facts {
    std::string majorBrand;
    uint32_t minorVersion = 0;
    std::vector<std::string> brands;
    int audioProfileLevel = -1;
    uint32_t movieTimeScale = 0;
    uint32_t mediaTimeScale = 0;
    uint32_t sampleCount = 0;                                 // stsz
    std::vector<std::pair<uint32_t, uint32_t>> timeToSample;  // stts (count, delta)
    uint32_t syncTableEntries = 0;  // stss entries; 0 with no stss (every sample sync)
    bool hasStss = false;
    uint16_t entryChannels = 0;  // mp4a sample entry
    std::vector<std::string> udtaChildren;
};
Mp4Facts ReadMp4Facts(const std::filesystem::path& file);

// ADTS frames of a ".aac" file after its ID3v2 tag, up to an ID3v1 tag.
uint32_t CountAdtsFrames(const std::vector<uint8_t>& data, std::size_t start, std::size_t end);

}  // namespace aactest
