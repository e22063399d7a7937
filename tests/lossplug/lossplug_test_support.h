// What the plug-in tests share: a fresh folder per test, the host's side of one encode,
// and the outside judges (ffmpeg, ffprobe, mutagen) run as commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/command.h"
#include "common/tag_object.h"
#include "common/temp_folder.h"
#include "riplbase.h"

namespace lossplug_test {

struct EncodeOutcome {
    int open = -1;
    std::vector<int> compress;
    int deinit = -1;
    unsigned long sampleRate = 0;  // the negotiated rate
};

// One encode as the host drives it: open with a stored rate (0: automatic) and a proposed
// rate, the PCM in the given pieces (the sizes cycle until the PCM is used up),
// then the close.
EncodeOutcome RunEncode(const std::filesystem::path& base, const std::vector<uint8_t>& pcm,
                        const std::vector<size_t>& pieces, const ID3Helper* tags,
                        uint32_t storedRate = 0, unsigned long proposedRate = 44100,
                        bool finished = true);

// Interleaved 16-bit stereo: a few tones and a little deterministic noise.
std::vector<uint8_t> MusicLikePcm(size_t frames, uint32_t seed = 1);

// What ffprobe reports of the file's audio stream and its packets, by the shared judge.
struct ProbeFacts {
    bool ok = false;
    std::string codecName;
    std::string sampleRate;
    std::string durationTs;
    std::vector<uint64_t> packetDurations;  // in time-scale units
    std::vector<uint64_t> packetSizes;
};
ProbeFacts Probe(const std::filesystem::path& file);
// What the shared mutagen judge reads in the file, as lines "name value...":
//   brands 'M4A ' 0 'M4A ' 'mp42' 'isom'   entries 1   entry <hex>   mdhd_timescale 44100
//   iods_audio_level 15   item <code> <flags> <hex>   freeform <mean> <name> <flags> <hex>
std::vector<std::string> JudgeLines(const std::filesystem::path& file);
// The judge's line starting with prefix + " ", without the prefix; empty when none.
std::string JudgeValue(const std::vector<std::string>& lines, const std::string& prefix);

std::vector<uint8_t> FromHex(const std::string& hex);
std::string ToHex(const std::vector<uint8_t>& bytes);

}  // namespace lossplug_test
