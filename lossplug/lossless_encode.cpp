// One lossless encode from the host's open call to the finished ".m4a": the PCM is gathered
// into blocks of 4096 sample frames, each block becomes one ALAC frame and one MPEG-4
// sample of a file written under a temporary name, and the close rewrites that file into
// the final name.
#include "lossless_encode.h"

#include <cstring>
#include <new>
#include <string>

#include "alac_bit_rate.h"
#include "export_barrier.h"
#include "frame_gatherer.h"
#include "lossless_format.h"
#include "lossplug_exports.h"
#include "mp4alac/mp4_alac.h"
#include "track_items.h"
#include "win32/win32.h"

namespace {

constexpr int32_t DefaultCompressionLevel = -1;
constexpr int32_t MinPredictionOrder = 4;
constexpr int32_t MaxPredictionOrder = 6;
constexpr uint8_t AlacAudioProfileLevel = 15;

const char* const AlacEntryChannels = "mdia.minf.stbl.stsd.alac.channels";
const char* const AlacEntrySampleSize = "mdia.minf.stbl.stsd.alac.sampleSize";
const char* const AlacEntryInfo = "mdia.minf.stbl.stsd.alac.alacInfo";

char MajorBrand[] = "M4A ";
char BrandM4a[] = "M4A ";
char BrandMp42[] = "mp42";
char BrandIsom[] = "isom";
char* CompatibleBrands[] = {BrandM4a, BrandMp42, BrandIsom};

LosslessEncodeContext* NewContext()
{
    LosslessEncodeContext* ctx = new (std::nothrow) LosslessEncodeContext;
    if (!ctx)
        return nullptr;
    std::memset(ctx, 0, sizeof *ctx);
    ctx->file = MP4_INVALID_FILE_HANDLE;
    ctx->trackId = MP4_INVALID_TRACK_ID;
    ctx->openStatus = EncodeOk;
    return ctx;
}

void SetAlacInfo(LosslessEncodeContext* ctx)
{
    if (ctx->file == MP4_INVALID_FILE_HANDLE || !ctx->codec.cookie)
        return;
    MP4SetTrackBytesProperty(ctx->file, ctx->trackId, AlacEntryInfo, ctx->codec.cookie,
                             static_cast<uint32_t>(ctx->codec.cookieSize));
}

// Appends one encoded ALAC frame as an MPEG-4 sample lasting the frames not yet written.
// False when the sample does not reach the file: later samples may well be written, and
// the file would lack this one without a word.
bool WriteAlacSample(LosslessEncodeContext* ctx, int bytes)
{
    uint64_t duration = ctx->samplesEncoded - ctx->samplesWritten;
    if (duration > AlacBlockFrames)
        duration = AlacBlockFrames;
    ctx->samplesWritten += duration;
    return ctx->file != MP4_INVALID_FILE_HANDLE &&
           MP4WriteSample(ctx->file, ctx->trackId, ctx->outputBuffer, static_cast<uint32_t>(bytes),
                          duration, 0, true);
}

// Encodes `frames` sample frames of the block buffer and writes the result.
EncodeStatus EncodeBlock(LosslessEncodeContext* ctx, uint32_t frames)
{
    const int n = AlacEncodeBlock(&ctx->codec, ctx->outputBuffer, ctx->outputBufferSize,
                                  reinterpret_cast<const int16_t*>(ctx->blockBuffer),
                                  static_cast<int>(frames));
    ctx->samplesEncoded += frames;
    if (n < 0)
        return EncodeCodecError;
    if (n > 0) {
        ctx->outputBytes += static_cast<uint64_t>(n);
        if (!WriteAlacSample(ctx, n)) {
            ctx->writeFailed = true;
            return EncodeWriteError;
        }
    }
    return EncodeOk;
}

EncodeStatus OpenEncoder(LosslessEncodeContext* ctx, uint32_t channels, uint32_t sampleRate,
                         uint32_t bits)
{
    AlacCodecParams& codec = ctx->codec;
    codec.sampleRate = static_cast<int32_t>(sampleRate);
    codec.channels = static_cast<int32_t>(channels);
    codec.bitsPerSample = static_cast<int32_t>(bits);
    codec.compressionLevel = DefaultCompressionLevel;
    codec.minPredictionOrder = MinPredictionOrder;
    codec.maxPredictionOrder = MaxPredictionOrder;
    codec.encoderState = AlacEncoderStateCreate();
    if (!codec.encoderState)
        return EncodeOutOfMemory;
    if (AlacEncoderOpen(&codec) != 0)
        return EncodeCodecError;
    ctx->encoderOpen = true;

    ctx->outputBufferSize = 2 * AlacEncoderMaxFrameBytes(codec.encoderState);
    ctx->outputBuffer = new (std::nothrow) uint8_t[static_cast<std::size_t>(ctx->outputBufferSize)];
    ctx->blockSize = channels * (AlacBlockFrames * 2);
    ctx->blockBuffer = new (std::nothrow) uint8_t[ctx->blockSize];
    ctx->blockFill = 0;
    if (!ctx->outputBuffer || !ctx->blockBuffer)
        return EncodeOutOfMemory;
    return EncodeOk;
}

void CreateOutputFile(LosslessEncodeContext* ctx, uint32_t channels, uint32_t sampleRate,
                      uint32_t bits)
{
    const std::string tempName = PlatformPathToUtf8(ctx->tempPath);
    ctx->file = MP4CreateEx(tempName.c_str(), 0, 0, 1, 1, MajorBrand, 0, CompatibleBrands,
                            sizeof CompatibleBrands / sizeof CompatibleBrands[0]);
    if (ctx->file == MP4_INVALID_FILE_HANDLE)
        return;
    // Results of the setters are not checked: they reach boxes this open has just made by
    // fixed paths, and a track that could not be made fails the first sample write instead.
    MP4SetTimeScale(ctx->file, sampleRate);
    ctx->trackId = AddAlacAudioTrack(ctx->file, sampleRate, MP4_INVALID_DURATION);
    MP4SetTrackIntegerProperty(ctx->file, ctx->trackId, AlacEntryChannels, channels);
    MP4SetTrackIntegerProperty(ctx->file, ctx->trackId, AlacEntrySampleSize, bits);
    SetAlacInfo(ctx);
    MP4SetAudioProfileLevel(ctx->file, AlacAudioProfileLevel);
}

EncodeStatus OpenEncode(LosslessEncodeContext* ctx, const wchar_t* basePath, uint32_t channels,
                        uint32_t sampleRate, uint32_t bits, const ID3Helper* tags)
{
    ctx->bytesPerSecond = (channels * sampleRate * bits) >> 3;
    // Both names must fit whole; a shortened name could land on another file.
    if (!PrepareOutput(ctx->tempPath, ctx->finalPath, basePath, L".m4a"))
        return EncodeFileError;

    const EncodeStatus encoder = OpenEncoder(ctx, channels, sampleRate, bits);
    if (encoder != EncodeOk)
        return encoder;

    CreateOutputFile(ctx, channels, sampleRate, bits);
    if (ctx->file == MP4_INVALID_FILE_HANDLE)
        return EncodeFileError;
    WriteTrackItems(ctx->file, tags, TagReplayGain::Include);
    return EncodeOk;
}

void DestroyContext(LosslessEncodeContext* ctx)
{
    AlacEncoderStateFree(ctx->codec.encoderState);
    delete[] ctx->outputBuffer;
    delete[] ctx->blockBuffer;
    delete ctx;
}

// Closes and deletes the temporary file while this encode has it open; the final name is
// never touched.
void DiscardOutput(LosslessEncodeContext* ctx)
{
    if (ctx->file == MP4_INVALID_FILE_HANDLE)
        return;
    MP4Close(ctx->file);
    ctx->file = MP4_INVALID_FILE_HANDLE;
    DeleteFileW(ctx->tempPath);
}

// Ends an encode wherever it stands, as the exports' barrier does when an exception cuts a
// call short: the temporary file is deleted and everything the context holds is released.
void ReleaseLosslessEncode(LosslessEncodeContext* ctx) noexcept
{
    if (!ctx)
        return;
    RemoveWorkingFile(ctx->file != MP4_INVALID_FILE_HANDLE, ctx->finishingOutput, ctx->tempPath,
                      [ctx] { DiscardOutput(ctx); });
    if (ctx->encoderOpen) {
        AlacEncoderClose(&ctx->codec);
        ctx->encoderOpen = false;
    }
    DestroyContext(ctx);
}

int OpenLosslessEncode(wchar_t* path, void* format, unsigned long* sampleFormat,
                       unsigned long* channels, unsigned long* sampleRate, unsigned long* bits,
                       ID3Helper* tags, void** handle)
{
    NegotiateLosslessInputFormat(format, sampleFormat, channels, sampleRate, bits);
    // Without a place for the handle nothing could ever release a context.
    if (!handle)
        return EncodeFileError;
    // A refused open still hands back a handle the host may pass to the deinit.
    if (!channels || !sampleRate || !bits) {
        *handle = nullptr;
        return EncodeFileError;
    }

    LosslessEncodeContext* ctx = NewContext();
    *handle = ctx;
    if (!ctx)
        return EncodeOutOfMemory;
    ctx->openStatus =
        OpenEncode(ctx, path, static_cast<uint32_t>(*channels), static_cast<uint32_t>(*sampleRate),
                   static_cast<uint32_t>(*bits), tags);
    return ctx->openStatus;
}

int CompressLosslessPcm(void* pcm, unsigned long bytes, void* handle)
{
    auto* ctx = static_cast<LosslessEncodeContext*>(handle);
    // Only an encode whose open succeeded has an encoder, buffers and a file to feed; any
    // other handle is left as it is. A failed file answers as such, every other failure
    // as an encoder that cannot take the PCM.
    if (!ctx)
        return EncodeCodecError;
    if (ctx->openStatus != EncodeOk)
        return ctx->openStatus == EncodeFileError ? EncodeFileError : EncodeCodecError;
    // Once a sample is lost no later one can make the file whole.
    if (ctx->writeFailed)
        return EncodeWriteError;
    if (bytes == 0)
        return EncodeOk;
    if (!pcm)
        return EncodeCodecError;

    // The fill the block under way started from, should its encoding fail.
    uint32_t blockStartFill = ctx->blockFill;
    EncodeStatus status = EncodeOk;
    const bool encoded =
        GatherFrames(ctx->blockBuffer, ctx->blockSize, ctx->blockFill,
                     static_cast<const uint8_t*>(pcm), bytes, [ctx, &blockStartFill, &status]() {
                         ctx->inputBytes += LosslessBlockBytes;
                         status = EncodeBlock(ctx, AlacBlockFrames);
                         if (status != EncodeOk)
                             return FrameOutcome{false, 0};
                         blockStartFill = 0;
                         return FrameOutcome{true, ctx->blockSize};
                     });
    if (!encoded) {
        ctx->blockFill = blockStartFill;
        return status;
    }
    return EncodeOk;
}

int CloseLosslessEncode(bool finished, void* handle)
{
    auto* ctx = static_cast<LosslessEncodeContext*>(handle);
    if (!ctx)
        return EncodeOk;
    const bool fileCreated = ctx->file != MP4_INVALID_FILE_HANDLE;

    // A failure here (the last block, or a sample lost before) abandons the encode: no
    // optimisation pass, and an older file of the final name stays as it was.
    EncodeStatus failure = ctx->writeFailed && finished ? EncodeWriteError : EncodeOk;
    if (finished && failure == EncodeOk && ctx->openStatus == EncodeOk && ctx->blockFill > 0) {
        // 1 to 3 trailing bytes count as input but make no whole sample frame.
        ctx->inputBytes += ctx->blockFill;
        failure = EncodeBlock(ctx, ctx->blockFill / LosslessFrameBytes);
    }
    const bool lastBlockFailed = failure != EncodeOk;

    if (ctx->encoderOpen) {
        if (!lastBlockFailed && ctx->codec.cookie &&
            static_cast<std::size_t>(ctx->codec.cookieSize) >= AlacCookieAverageBitRateOffset + 4) {
            StoreBigEndian32(
                ctx->codec.cookie + AlacCookieAverageBitRateOffset,
                AlacAverageBitRate(ctx->inputBytes, ctx->outputBytes, ctx->bytesPerSecond));
            SetAlacInfo(ctx);
        }
        AlacEncoderClose(&ctx->codec);
        ctx->encoderOpen = false;
    }
    ctx->finishingOutput = fileCreated;
    if (fileCreated) {
        MP4Close(ctx->file);
        ctx->file = MP4_INVALID_FILE_HANDLE;
    }

    EncodeStatus result = EncodeOk;
    if (lastBlockFailed) {
        result = failure;
    } else if (finished) {
        // An encode whose open failed has no whole file to finish.
        result = EncodeFileError;
        if (fileCreated && ctx->openStatus == EncodeOk) {
            const std::string tempName = PlatformPathToUtf8(ctx->tempPath);
            const std::string finalName = PlatformPathToUtf8(ctx->finalPath);
            if (MP4Optimize(tempName.c_str(), finalName.c_str(), 0))
                result = EncodeOk;
        }
    }
    // The temporary name is ours only when this encode created the file under it.
    if (fileCreated)
        DeleteFileW(ctx->tempPath);
    ctx->finishingOutput = false;

    ReleaseLosslessEncode(ctx);
    return result;
}

}  // namespace

// Every encode export runs behind the barrier: the host is a C program, and an exception
// that left a call would end it. Each answers its own failure instead.

extern "C" PLUGIN_EXPORT int RIPL_InitCompress3(wchar_t* path, void* format,
                                                unsigned long* sampleFormat,
                                                unsigned long* channels, unsigned long* sampleRate,
                                                unsigned long* bits, ID3Helper* tags, void** handle)
{
    // The host's variable names no encode until one exists, so the barrier never releases
    // whatever it held before.
    if (handle)
        *handle = nullptr;
    return ExportBarrier(
        static_cast<int>(EncodeOutOfMemory),
        [&] {
            return OpenLosslessEncode(path, format, sampleFormat, channels, sampleRate, bits, tags,
                                      handle);
        },
        [handle] {
            if (handle) {
                ReleaseLosslessEncode(static_cast<LosslessEncodeContext*>(*handle));
                *handle = nullptr;
            }
        });
}

extern "C" PLUGIN_EXPORT int RIPL_Compress(void* pcm, unsigned long bytes, void* handle)
{
    return ExportBarrier(
        static_cast<int>(EncodeWriteError), [&] { return CompressLosslessPcm(pcm, bytes, handle); },
        [handle] {
            // Cut short, the call may have lost a block: the encode can only be abandoned.
            if (auto* ctx = static_cast<LosslessEncodeContext*>(handle))
                ctx->writeFailed = true;
        });
}

extern "C" PLUGIN_EXPORT int RIPL_DeinitCompress(bool finished, void* handle)
{
    // Cut short, the close still ends the encode: nothing of it is left, and a finished
    // encode learns that its file was not made.
    return ExportBarrier(
        static_cast<int>(finished ? EncodeFileError : EncodeOk),
        [&] { return CloseLosslessEncode(finished, handle); },
        [handle] { ReleaseLosslessEncode(static_cast<LosslessEncodeContext*>(handle)); });
}
