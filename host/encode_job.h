// One encode of one WAV file through a loaded plug-in, in the host's calling order:
// negotiate, (measure), open, compress piece by piece, close.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugin_loader.h"
#include "tag_options.h"

namespace riplhost {

class PublishedOutputs;

// Progress of all running encodes, in microseconds of source audio.
struct ProgressCounters {
    std::atomic<uint64_t> totalMicros{0};
    std::atomic<uint64_t> doneMicros{0};
};

struct EncodeRequest {
    std::string inputPath;
    std::string outputBase;  // absolute, without extension, UTF-8
    EncoderPlugin* plugin = nullptr;
    int mode = 0;
    std::vector<uint32_t> settingsRecord;
    const TagOptions* tags = nullptr;
    std::optional<float> gainDb;  // given by the user
    std::optional<float> peak;
    bool measureReplayGain = false;
    std::string extension;  // of the output choice, such as ".m4a"
    // The files the run has written, which none of its encodes may replace.
    PublishedOutputs* published = nullptr;
};

struct EncodeOutcome {
    bool ok = false;
    bool interrupted = false;
    // The interrupt came while the plug-in was finishing the file, which it then wrote.
    bool interruptedWhileFinishing = false;
    // Memory ran out; the encode was abandoned (its message may be empty then).
    bool outOfMemory = false;
    std::string message;  // for the user: what went wrong, or what was written
};

// The byte counts of consecutive pieces handed to the compress entry point: odd and
// unrelated to any frame size, so the plug-in sees pieces ending mid-sample.
const std::vector<size_t>& PieceSizePattern();

// The name of an EncodeStatus, such as "EncodeFileError", and what it means.
std::string EncodeStatusName(int status);
std::string EncodeStatusMeaning(int status);

// Set from the signal handler; every running encode stops at its next piece.
void RequestInterrupt();
bool InterruptRequested();

// Audio length of a checked WAV, for the progress total (0 when it cannot be read).
uint64_t SourceMicros(const std::string& inputPath);

// Throws nothing: when memory runs out (or anything else throws) the encode is abandoned
// through the plug-in's close and the outcome says so.
EncodeOutcome RunEncode(const EncodeRequest& request, ProgressCounters& progress);

// The plug-ins write under the final name with this appended and keep output names,
// counted in UTF-16 units, within the Windows path limit.
inline constexpr const char* TemporarySuffix = ".tmp";
inline constexpr size_t MaxOutputPathUnits = 260;

}  // namespace riplhost
