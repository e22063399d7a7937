#include "encode_job.h"

#include <cstring>
#include <memory>

#include "pcm_converter.h"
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

EncodeOutcome RunEncode(const EncodeRequest& request, ProgressCounters& progress)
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
        outcome.message = "out of memory for the tag object";
        return outcome;
    }

    std::wstring widePath;
    if (!Utf8ToWide(request.outputBase, widePath)) {
        outcome.message = request.outputBase + ": the output path is not valid UTF-8";
        return outcome;
    }
    std::vector<wchar_t> path(widePath.begin(), widePath.end());
    path.push_back(L'\0');

    PcmFormat opened = proposal;
    void* handle = nullptr;
    const int openStatus =
        plugin.initCompress(mode, path.data(), record.data(), opened, tags.tags, &handle);
    if (openStatus != EncodeOk) {
        // The handle of a failed open is released by an abandoned close.
        plugin.deinitCompress(mode, false, handle, nullptr, nullptr);
        outcome.message = request.inputPath +
                          ": opening the encode failed: " + EncodeStatusName(openStatus) + " (" +
                          EncodeStatusMeaning(openStatus) + ")";
        return outcome;
    }

    bool gainFlag = gainDb.has_value();
    RIPLREPLAYGAIN gain{gainDb.value_or(0.0f), peak.value_or(0.0f)};
    auto abandon = [&](const std::string& why) {
        plugin.deinitCompress(mode, false, handle, nullptr, nullptr);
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
        if (status != EncodeOk)
            return abandon("encoding failed: " + EncodeStatusName(status) + " (" +
                           EncodeStatusMeaning(status) + ")");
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

    const int closeStatus = plugin.deinitCompress(
        mode, true, handle, gainFlag ? &gainFlag : nullptr, gainDb ? &gain : nullptr);
    if (closeStatus != EncodeOk) {
        outcome.message = request.inputPath +
                          ": finishing the encode failed: " + EncodeStatusName(closeStatus) + " (" +
                          EncodeStatusMeaning(closeStatus) + ")";
        return outcome;
    }
    outcome.ok = true;
    outcome.message = request.inputPath + " -> " + request.outputBase;
    return outcome;
}

}  // namespace riplhost
