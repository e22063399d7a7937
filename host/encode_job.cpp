#include "encode_job.h"

#include <cstring>
#include <memory>
#include <new>

#include "file_failure.h"
#include "host_platform.h"
#include "pcm_converter.h"
#include "published_outputs.h"
#include "replaygain_meter.h"
#include "riplbase.h"
#include "text_conversion.h"
#include "wav_reader.h"

namespace riplhost {
namespace {

constexpr size_t ReadFrames = 4096;
std::atomic<bool> interruptFlag{false};

struct TagObject {
    ID3Helper* tags = nullptr;
    ~TagObject()
    {
        if (tags)
            ID3Helper_Free(tags);
    }
};

// PCM waiting to be handed to the plug-in, cut into pieces of the pattern's sizes.
class PieceFeeder {
public:
    PieceFeeder(EncoderPlugin& plugin, int mode, void* handle)
        : plugin_(plugin), mode_(mode), handle_(handle)
    {
    }

    std::vector<uint8_t>& buffer() { return pending_; }

    // Hands over every whole piece; with last, also the rest. Returns the plug-in's
    // result code (EncodeOk when every call succeeded).
    int feed(bool last)
    {
        const auto& pattern = PieceSizePattern();
        while (true) {
            const size_t available = pending_.size() - offset_;
            size_t piece = pattern[next_ % pattern.size()];
            if (available < piece) {
                if (!last || available == 0)
                    break;
                piece = available;
            }
            const int status = plugin_.compress(mode_, pending_.data() + offset_,
                                                static_cast<unsigned long>(piece), handle_);
            if (status != EncodeOk)
                return status;
            offset_ += piece;
            ++next_;
            if (InterruptRequested())
                break;
        }
        // Keep the buffer small: drop what has been handed over.
        if (offset_ > 0 && (offset_ == pending_.size() || offset_ > (1u << 16))) {
            pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(offset_));
            offset_ = 0;
        }
        return EncodeOk;
    }

private:
    EncoderPlugin& plugin_;
    int mode_;
    void* handle_;
    std::vector<uint8_t> pending_;
    size_t offset_ = 0;
    size_t next_ = 0;
};

bool IsFileError(int status)
{
    return status == EncodeFileError || status == EncodeWriteError;
}

// What the host says of a failed step of the plug-in: its result code and, for a file
// error, the output's name and the cause where the system shows one.
std::string StepFailure(const std::string& step, int status, const std::string& output,
                        const std::string& cause)
{
    std::string text =
        step + " failed: " + EncodeStatusName(status) + " (" + EncodeStatusMeaning(status) + ")";
    if (IsFileError(status))
        text += " for " + output + (cause.empty() ? "" : ": " + cause);
    return text;
}

uint64_t FramesToMicros(uint64_t frames, uint32_t rate)
{
    return rate ? frames * 1000000 / rate : 0;
}

bool MeasureReplayGain(WavReader& reader, const PcmFormat& format, ProgressCounters& progress,
                       TrackGain& gain, bool& interrupted, std::string& error)
{
    PcmConverter converter;
    ReplayGainMeter meter;
    if (!converter.setup(reader.info(), format, error) || !meter.setup(format, error))
        return false;
    const PcmConverter::PieceSink measure = [&](const uint8_t* pcm, size_t bytes) {
        return meter.add(pcm, bytes, error);
    };
    std::vector<uint8_t> samples;
    uint64_t reported = 0;
    while (true) {
        if (InterruptRequested()) {
            interrupted = true;
            return false;
        }
        size_t frames = 0;
        if (!reader.read(ReadFrames, samples, frames, error))
            return false;
        if (frames == 0) {
            if (!converter.flush(measure, error))
                return false;
            break;
        }
        if (!converter.convert(samples.data(), frames, measure, error))
            return false;
        const uint64_t now = FramesToMicros(reader.framesRead(), reader.info().sampleRate);
        progress.doneMicros += now - reported;
        reported = now;
    }
    if (!reader.rewind(error))
        return false;
    return meter.result(gain, error);
}

}  // namespace

const std::vector<size_t>& PieceSizePattern()
{
    static const std::vector<size_t> pattern = {4093, 1,     16411, 777, 3,
                                                8191, 65521, 2053,  13,  32749};
    return pattern;
}

std::string EncodeStatusName(int status)
{
    switch (status) {
    case EncodeOk:
        return "EncodeOk";
    case EncodeFileError:
        return "EncodeFileError";
    case EncodeWriteError:
        return "EncodeWriteError";
    case EncodeCodecError:
        return "EncodeCodecError";
    case EncodeOutOfMemory:
        return "EncodeOutOfMemory";
    default:
        return "unknown result " + std::to_string(status);
    }
}

std::string EncodeStatusMeaning(int status)
{
    switch (status) {
    case EncodeOk:
        return "success";
    case EncodeFileError:
        return "the output file cannot be created or finished";
    case EncodeWriteError:
        return "writing the output file failed";
    case EncodeCodecError:
        return "the encoder cannot be set up or cannot encode";
    case EncodeOutOfMemory:
        return "out of memory";
    default:
        return "the plug-in reported an unknown result";
    }
}

void RequestInterrupt()
{
    interruptFlag.store(true);
}
bool InterruptRequested()
{
    return interruptFlag.load(std::memory_order_relaxed);
}

uint64_t SourceMicros(const std::string& inputPath)
{
    WavReader reader;
    std::string error;
    if (!reader.open(inputPath, error))
        return 0;
    return FramesToMicros(reader.info().frames, reader.info().sampleRate);
}

namespace {

// One encode the plug-in has opened (successfully or not). Unless it is finished, it is
// closed as abandoned (finished = false), so the plug-in discards its working file: also
// when the encode unwinds because memory ran out.
class OpenEncode {
public:
    OpenEncode(EncoderPlugin& plugin, int mode) : plugin_(plugin), mode_(mode) { }
    ~OpenEncode() { abandon(); }
    OpenEncode(const OpenEncode&) = delete;
    OpenEncode& operator=(const OpenEncode&) = delete;

    void** handleSlot() { return &handle_; }
    void* handle() const { return handle_; }

    // The close of a finished encode; the encode is over after it, whatever its result.
    int finish(bool* gainFlag, RIPLREPLAYGAIN* gain)
    {
        closed_ = true;
        return plugin_.deinitCompress(mode_, true, handle_, gainFlag, gain);
    }

    void abandon() noexcept
    {
        if (closed_)
            return;
        closed_ = true;
        try {
            plugin_.deinitCompress(mode_, false, handle_, nullptr, nullptr);
        } catch (...) {
            // A plug-in whose close throws has done what it could.
        }
    }

private:
    EncoderPlugin& plugin_;
    int mode_;
    void* handle_ = nullptr;
    bool closed_ = false;
};

EncodeOutcome EncodeSteps(const EncodeRequest& request, ProgressCounters& progress)
{
    EncodeOutcome outcome;
    EncoderPlugin& plugin = *request.plugin;
    const int mode = request.mode;
    std::string error;

    WavReader reader;
    if (!reader.open(request.inputPath, error)) {
        outcome.message = request.inputPath + ": " + error;
        return outcome;
    }
    const WavInfo& wav = reader.info();

    // The settings record is the host's storage; the plug-in only reads it.
    std::vector<uint32_t> record = request.settingsRecord;
    const unsigned long recordSize = plugin.formatSize(mode);
    if (recordSize != record.size() * sizeof(uint32_t)) {
        outcome.message = "the plug-in's settings record has " + std::to_string(recordSize) +
                          " bytes; the host knows records of 20";
        return outcome;
    }

    PcmFormat proposal;
    proposal.sampleFormat = wav.isFloat ? SampleFormatFloat : SampleFormatInteger;
    proposal.channels = wav.channels;
    proposal.sampleRate = wav.sampleRate;
    proposal.bits = wav.bitsPerSample;

    PcmFormat negotiated = proposal;
    plugin.getInputFormat(mode, record.data(), negotiated);
    {
        PcmConverter probe;
        if (!probe.setup(wav, negotiated, error)) {
            outcome.message = request.inputPath + ": " + error;
            return outcome;
        }
    }

    std::optional<float> gainDb = request.gainDb;
    std::optional<float> peak = request.peak;
    if (request.measureReplayGain) {
        TrackGain measured;
        bool interrupted = false;
        if (!MeasureReplayGain(reader, negotiated, progress, measured, interrupted, error)) {
            outcome.interrupted = interrupted;
            outcome.message = request.inputPath + ": " + (interrupted ? "interrupted" : error);
            return outcome;
        }
        gainDb = measured.gainDb;
        peak = measured.peak;
    }

    TagObject tags;
    tags.tags = request.tags->build(gainDb, peak);
    if (!tags.tags) {
        outcome.outOfMemory = true;
        return outcome;
    }

    std::wstring widePath;
    if (!Utf8ToWide(request.outputBase, widePath)) {
        outcome.message = request.outputBase + ": the output path is not valid UTF-8";
        return outcome;
    }
    std::vector<wchar_t> path(widePath.begin(), widePath.end());
    path.push_back(L'\0');

    const std::string output = request.outputBase + request.extension;
    const std::string working = output + TemporarySuffix;
    // An output name that refers to a file this run has written is not encoded over it.
    std::unique_lock<std::shared_mutex> opening;
    if (request.published) {
        opening = request.published->holdForOpen();
        outcome.message = request.published->refusal(request.inputPath, output);
        if (!outcome.message.empty())
            return outcome;
    }

    PcmFormat opened = proposal;
    OpenEncode encode(plugin, mode);
    const int openStatus = plugin.initCompress(mode, path.data(), record.data(), opened, tags.tags,
                                               encode.handleSlot());
    if (openStatus != EncodeOk) {
        // Looked at while what the open wrote is still there: a new file needed an entry
        // on the file system, a write the room for it.
        const bool madeWorkingFile = FileBytes(working).has_value();
        const std::string cause =
            IsFileError(openStatus)
                ? ExplainFileFailure(output, working, {RoomForOneWrite, madeWorkingFile ? 0u : 1u})
                : std::string();
        // The handle of a failed open is released by an abandoned close.
        encode.abandon();
        // A second encode of the same output finds the first one's working file held.
        if (openStatus == EncodeFileError && platform::HeldByAnotherProcess(working))
            outcome.message = request.inputPath + ": another encode is writing " + working +
                              ", the working file of this output (the plug-in's open failed "
                              "with EncodeFileError); encode it again once that one has finished";
        else
            outcome.message = request.inputPath + ": " +
                              StepFailure("opening the encode", openStatus, output, cause);
        return outcome;
    }
    void* const handle = encode.handle();
    if (opening)
        opening.unlock();

    bool gainFlag = gainDb.has_value();
    RIPLREPLAYGAIN gain{gainDb.value_or(0.0f), peak.value_or(0.0f)};
    auto abandon = [&](const std::string& why) {
        encode.abandon();
        outcome.message = request.inputPath + ": " + why;
        return outcome;
    };

    PcmConverter converter;
    if (!converter.setup(wav, opened, error))
        return abandon(error);
    if (request.measureReplayGain &&
        (opened.sampleFormat != negotiated.sampleFormat || opened.channels != negotiated.channels ||
         opened.sampleRate != negotiated.sampleRate || opened.bits != negotiated.bits))
        return abandon("the plug-in's open answered another format (" + DescribeFormat(opened) +
                       ") than its negotiation (" + DescribeFormat(negotiated) +
                       "); the measured ReplayGain would not match");

    PieceFeeder feeder(plugin, mode, handle);
    // Each converted piece goes to the plug-in before the next is made, so memory stays
    // flat whatever the rate ratio.
    int status = EncodeOk;
    const PcmConverter::PieceSink compress = [&](const uint8_t* pcm, size_t bytes) {
        feeder.buffer().insert(feeder.buffer().end(), pcm, pcm + bytes);
        status = feeder.feed(false);
        return status == EncodeOk && !InterruptRequested();
    };
    auto failed = [&](const std::string& why) {
        // Looked at before the abandoned close deletes what was written.
        if (status != EncodeOk)
            return abandon(StepFailure(
                "encoding", status, output,
                IsFileError(status) ? ExplainFileFailure(output, working, {RoomForOneWrite, 0})
                                    : std::string()));
        if (InterruptRequested()) {
            outcome.interrupted = true;
            return abandon("interrupted; the partial output was discarded");
        }
        return abandon(why);
    };
    std::vector<uint8_t> samples;
    uint64_t reported = 0;
    bool atEnd = false;
    while (!atEnd) {
        if (InterruptRequested()) {
            outcome.interrupted = true;
            return abandon("interrupted; the partial output was discarded");
        }
        size_t frames = 0;
        if (!reader.read(ReadFrames, samples, frames, error))
            return abandon(error);
        if (frames == 0) {
            atEnd = true;
            if (!converter.flush(compress, error))
                return failed(error);
            status = feeder.feed(true);
        } else if (!converter.convert(samples.data(), frames, compress, error)) {
            return failed(error);
        }
        if (status != EncodeOk)
            return failed(error);
        const uint64_t now = FramesToMicros(reader.framesRead(), wav.sampleRate);
        progress.doneMicros += now - reported;
        reported = now;
    }
    if (InterruptRequested()) {
        outcome.interrupted = true;
        return abandon("interrupted; the partial output was discarded");
    }

    // A failed close deletes the working file: what the file system needed is told by
    // its size now. The close may rewrite the whole file beside it.
    const uint64_t workingBytes = FileBytes(working).value_or(0);
    std::shared_lock<std::shared_mutex> finishing;
    if (request.published)
        finishing = request.published->holdForFinish();
    const int closeStatus = encode.finish(gainFlag ? &gainFlag : nullptr, gainDb ? &gain : nullptr);
    if (closeStatus == EncodeOk && request.published)
        request.published->add(request.inputPath, output);
    if (closeStatus != EncodeOk) {
        const std::string cause =
            IsFileError(closeStatus)
                ? ExplainFileFailure(output, working, {2 * workingBytes + RoomForOneWrite, 2})
                : std::string();
        outcome.message = request.inputPath + ": " +
                          StepFailure("finishing the encode", closeStatus, output, cause);
        return outcome;
    }
    outcome.ok = true;
    // An interrupt during the close (the optimisation pass) came too late: the file is
    // written whole.
    outcome.interruptedWhileFinishing = InterruptRequested();
    outcome.message = request.inputPath + " -> " + request.outputBase;
    return outcome;
}

}  // namespace

EncodeOutcome RunEncode(const EncodeRequest& request, ProgressCounters& progress)
{
    try {
        return EncodeSteps(request, progress);
    } catch (const std::bad_alloc&) {
        // Unwinding closed an open encode as abandoned.
        EncodeOutcome outcome;
        outcome.outOfMemory = true;
        return outcome;
    } catch (const std::exception& failure) {
        EncodeOutcome outcome;
        outcome.message = request.inputPath + ": " + failure.what();
        return outcome;
    }
}

}  // namespace riplhost
