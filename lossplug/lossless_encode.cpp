// One lossless encode from the host's open call to the finished ".m4a": the PCM is gathered
// into blocks of 4096 sample frames, each block becomes one ALAC frame and one MPEG-4
// sample of a file written under a temporary name, and the close rewrites that file into
// the final name.
#include "lossless_encode.h"

#include <cstdlib>
#include <string>

#include "alac_bit_rate.h"
#include "frame_gatherer.h"
#include "lossless_encode_context.h"
#include "lossless_format.h"
#include "mp4_output.h"
#include "mp4alac/mp4_alac.h"
#include "plugin_lifecycle.h"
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

void SetAlacInfo(LosslessEncodeContext* context)
{
    if (context->mp4File == MP4_INVALID_FILE_HANDLE || !context->codec.cookie)
        return;
    MP4SetTrackBytesProperty(context->mp4File, context->track, AlacEntryInfo, context->codec.cookie,
                             static_cast<uint32_t>(context->codec.cookieSize));
}

// Appends one encoded ALAC frame as an MPEG-4 sample lasting the frames not yet written.
// False when the sample does not reach the file: later samples may well be written, and
// the file would lack this one without a word.
bool WriteAlacSample(LosslessEncodeContext* context, int bytes)
{
    uint64_t duration = context->samplesEncoded - context->samplesWritten;
    if (duration > AlacBlockFrames)
        duration = AlacBlockFrames;
    context->samplesWritten += duration;
    return context->mp4File != MP4_INVALID_FILE_HANDLE &&
           MP4WriteSample(context->mp4File, context->track, context->outputBuffer,
                          static_cast<uint32_t>(bytes), duration, 0, true);
}

// Encodes `frames` sample frames of the block buffer and writes the result.
EncodeStatus EncodeBlock(LosslessEncodeContext* context, uint32_t frames)
{
    const int n = AlacEncodeBlock(&context->codec, context->outputBuffer, context->outputBufferSize,
                                  reinterpret_cast<const int16_t*>(context->blockBuffer),
                                  static_cast<int>(frames));
    context->samplesEncoded += frames;
    if (n < 0)
        return EncodeCodecError;
    if (n > 0) {
        context->outputBytes += static_cast<uint64_t>(n);
        if (!WriteAlacSample(context, n)) {
            context->writeFailed = true;
            return EncodeWriteError;
        }
    }
    return EncodeOk;
}

EncodeStatus OpenEncoder(LosslessEncodeContext* context, uint32_t channels, uint32_t sampleRate,
                         uint32_t bits)
{
    AlacCodecParams& codec = context->codec;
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
    context->encoderOpen = true;

    context->outputBufferSize = 2 * AlacEncoderMaxFrameBytes(codec.encoderState);
    context->outputBuffer =
        static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(context->outputBufferSize)));
    context->blockSize = channels * (AlacBlockFrames * 2);
    context->blockBuffer = static_cast<uint8_t*>(std::malloc(context->blockSize));
    context->blockFill = 0;
    if (!context->outputBuffer || !context->blockBuffer)
        return EncodeOutOfMemory;
    return EncodeOk;
}

void CreateOutputFile(LosslessEncodeContext* context, uint32_t channels, uint32_t sampleRate,
                      uint32_t bits)
{
    const std::string workingName = PlatformPathToUtf8(context->workingPath);
    context->mp4File = MP4CreateEx(workingName.c_str(), 0, 0, 1, 1, MajorBrand, 0, CompatibleBrands,
                                   sizeof CompatibleBrands / sizeof CompatibleBrands[0]);
    if (context->mp4File == MP4_INVALID_FILE_HANDLE)
        return;
    // Results of the setters are not checked: they reach boxes this open has just made by
    // fixed paths, and a track that could not be made fails the first sample write instead.
    MP4SetTimeScale(context->mp4File, sampleRate);
    context->track = AddAlacAudioTrack(context->mp4File, sampleRate, MP4_INVALID_DURATION);
    MP4SetTrackIntegerProperty(context->mp4File, context->track, AlacEntryChannels, channels);
    MP4SetTrackIntegerProperty(context->mp4File, context->track, AlacEntrySampleSize, bits);
    SetAlacInfo(context);
    MP4SetAudioProfileLevel(context->mp4File, AlacAudioProfileLevel);
}

EncodeStatus OpenEncode(LosslessEncodeContext* context, const wchar_t* basePath, uint32_t channels,
                        uint32_t sampleRate, uint32_t bits, const ID3Helper* tags)
{
    context->bytesPerSecond = (channels * sampleRate * bits) >> 3;
    // Both names must fit whole; a shortened name could land on another file.
    if (!PrepareOutput(context->workingPath, context->finalPath, basePath, LosslessExtension))
        return EncodeFileError;

    const EncodeStatus encoder = OpenEncoder(context, channels, sampleRate, bits);
    if (encoder != EncodeOk)
        return encoder;

    CreateOutputFile(context, channels, sampleRate, bits);
    if (context->mp4File == MP4_INVALID_FILE_HANDLE)
        return EncodeFileError;
    WriteTrackItems(context->mp4File, tags, TagReplayGain::Include);
    return EncodeOk;
}

}  // namespace

int OpenLosslessEncode(const wchar_t* path, const void* format, unsigned long* sampleFormat,
                       unsigned long* channels, unsigned long* sampleRate, unsigned long* bits,
                       const ID3Helper* tags, void** handle)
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

    LosslessEncodeContext* context = CreateLosslessEncodeContext();
    *handle = context;
    if (!context)
        return EncodeOutOfMemory;
    context->openStatus =
        OpenEncode(context, path, static_cast<uint32_t>(*channels),
                   static_cast<uint32_t>(*sampleRate), static_cast<uint32_t>(*bits), tags);
    return context->openStatus;
}

int CompressLosslessPcm(const void* pcm, unsigned long bytes, void* handle)
{
    auto* context = static_cast<LosslessEncodeContext*>(handle);
    // Only an encode whose open succeeded has an encoder, buffers and a file to feed; any
    // other handle is left as it is. A failed file answers as such, every other failure
    // as an encoder that cannot take the PCM.
    if (!context)
        return EncodeCodecError;
    if (context->openStatus != EncodeOk)
        return context->openStatus == EncodeFileError ? EncodeFileError : EncodeCodecError;
    // Once a sample is lost no later one can make the file whole.
    if (context->writeFailed)
        return EncodeWriteError;
    if (bytes == 0)
        return EncodeOk;
    if (!pcm)
        return EncodeCodecError;

    // The fill the block under way started from, should its encoding fail.
    uint32_t blockStartFill = context->blockFill;
    EncodeStatus status = EncodeOk;
    const bool encoded = GatherFrames(context->blockBuffer, context->blockSize, context->blockFill,
                                      static_cast<const uint8_t*>(pcm), bytes,
                                      [context, &blockStartFill, &status]() {
                                          context->inputBytes += LosslessBlockBytes;
                                          status = EncodeBlock(context, AlacBlockFrames);
                                          if (status != EncodeOk)
                                              return FrameOutcome{false, 0};
                                          blockStartFill = 0;
                                          return FrameOutcome{true, context->blockSize};
                                      });
    if (!encoded) {
        context->blockFill = blockStartFill;
        return status;
    }
    return EncodeOk;
}

int CloseLosslessEncode(bool finished, void* handle)
{
    auto* context = static_cast<LosslessEncodeContext*>(handle);
    if (!context)
        return EncodeOk;

    // A failure here (the last block, or a sample lost before) abandons the encode: no
    // optimisation pass, and an older file of the final name stays as it was.
    EncodeStatus failure = context->writeFailed && finished ? EncodeWriteError : EncodeOk;
    if (finished && failure == EncodeOk && context->openStatus == EncodeOk &&
        context->blockFill > 0) {
        // 1 to 3 trailing bytes count as input but make no whole sample frame.
        context->inputBytes += context->blockFill;
        failure = EncodeBlock(context, context->blockFill / LosslessFrameBytes);
    }
    const bool lastBlockFailed = failure != EncodeOk;

    if (context->encoderOpen) {
        if (!lastBlockFailed && context->codec.cookie &&
            static_cast<std::size_t>(context->codec.cookieSize) >=
                AlacCookieAverageBitRateOffset + 4) {
            StoreBigEndian32(context->codec.cookie + AlacCookieAverageBitRateOffset,
                             AlacAverageBitRate(context->inputBytes, context->outputBytes,
                                                context->bytesPerSecond));
            SetAlacInfo(context);
        }
        AlacEncoderClose(&context->codec);
        context->encoderOpen = false;
    }
    if (lastBlockFailed) {
        ReleaseLosslessEncode(context);
        return failure;
    }

    // A failed open has nothing to finish: whatever file it created is deleted, and the
    // host learns that no file came of it.
    const bool finishable = finished && context->openStatus == EncodeOk;
    context->finishingOutput = true;
    EncodeStatus result =
        FinishMp4Output(finishable, context->mp4File, context->workingPath, context->finalPath);
    context->finishingOutput = false;
    if (finished && !finishable)
        result = EncodeFileError;
    ReleaseLosslessEncode(context);
    return result;
}

void ReleaseLosslessEncode(LosslessEncodeContext* context) noexcept
{
    if (!context)
        return;
    RemoveWorkingFile(context->mp4File != MP4_INVALID_FILE_HANDLE, context->finishingOutput,
                      context->workingPath,
                      [context] { DiscardMp4Output(context->mp4File, context->workingPath); });
    if (context->encoderOpen) {
        AlacEncoderClose(&context->codec);
        context->encoderOpen = false;
    }
    DestroyLosslessEncodeContext(context);
}
