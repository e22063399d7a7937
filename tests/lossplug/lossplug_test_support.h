// What the plug-in tests share: the host's side of one encode, music-like samples and the
// hex texts the judges write.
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

std::vector<uint8_t> FromHex(const std::string& hex);
std::string ToHex(const std::vector<uint8_t>& bytes);

}  // namespace lossplug_test
