#include "aac_encode.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "aac_encode_context.h"
#include "dp4pcmeta/dp4pcmeta.h"
#include "drivers_and_tables.h"
#include "end_metadata.h"
#include "frame_gatherer.h"
#include "mp4_output.h"
#include "output_paths.h"
#include "plugin_lifecycle.h"
#include "riplbase.h"
#include "shared_encode_lock.h"
#include "start_tags.h"
#include "tagforge.h"
#include "working_file.h"

namespace {

constexpr uint32_t MovieTimeScale = 90000;
constexpr uint32_t AudioSpecificConfigCapacity = 32;
constexpr LONGLONG Id3v1TagBytes = 128;

char* BrandList[] = {const_cast<char*>("mp42"), const_cast<char*>("isom"),
                     const_cast<char*>("3gp4"), const_cast<char*>("3gp6")};
char* DolbyPulseBrandList[] = {const_cast<char*>("mp42"), const_cast<char*>("isom"),
                               const_cast<char*>("dby1"), const_cast<char*>("3gp4"),
                               const_cast<char*>("3gp6")};

uint8_t AudioProfileLevel(uint32_t codingMode)
{
    switch (codingMode) {
    case HeAacCodingHe:
        return 0x2C;  // High Efficiency AAC Profile, level 2
    case HeAacCodingHeV2:
        return 0x30;  // High Efficiency AAC v2 Profile, level 2
    default:
        return 0x29;  // AAC Profile, level 2
    }
}

// Both names and the folders above them, or false when the host's path is too long for
// the names (never a cut name); nothing is created then.
bool PrepareOutputNames(EncoderMode mode, const wchar_t* path, AacEncodeContext* context)
{
    const char16_t* extension = OutputExtension(mode);
    return extension && PrepareOutput(context->workingPath, context->finalPath, path, extension);
}

// The stored rate in bits per second. A rate beyond 32 bits (a damaged or hand-made record)
// stays the largest one rather than wrapping to a small one; the encoder library lowers
// it to what it can spend, as it does any rate too high.
uint32_t BitsPerSecond(uint32_t kbitPerSecond)
{
    const uint64_t bits = static_cast<uint64_t>(kbitPerSecond) * 1000;
    return bits > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bits);
}

void ConfigureEncoder(EncoderMode mode, const AacFormat& format, uint32_t channels,
                      uint32_t sampleRate, HeAacInputFormat* input, AacEncodeContext* context)
{
    *input = {sampleRate, channels == 1 ? 1u : 2u, 0};
    context->configuredSampleRate = sampleRate;
    context->trackTimeScale = sampleRate;

    HeAacEncoderConfig& config = context->config;
    config.bitRate = BitsPerSecond(format.bitrate);
    config.notDolbyPulse = IsDolbyPulseMode(mode) ? 0 : 1;
    config.sampleRate = sampleRate;
    if (IsAacLcMode(mode)) {
        const uint32_t resolved =
            ResolveAutoChannelMode(format.bitrate, format.channelMode, channels);
        config.outputChannels = resolved == Stereo ? 2 : 1;
        config.codingMode = HeAacCodingLc;
    } else {
        const uint32_t resolved =
            ResolveAutoChannelModeHe(format.bitrate, format.channelMode, channels);
        if (resolved == Stereo) {
            config.outputChannels = 2;
            config.codingMode = HeAacCodingHe;
        } else if (resolved == ParametricStereo) {
            config.outputChannels = 2;
            config.codingMode = HeAacCodingHeV2;
        } else {
            config.outputChannels = 1;
            config.codingMode = HeAacCodingHe;
        }
    }
}

EncodeStatus CreateMp4Output(EncoderMode mode, uint32_t channels, AacEncodeContext* context)
{
    const bool pulse = IsDolbyPulseMode(mode);
    const std::string name = PlatformPathToUtf8(context->workingPath);
    context->mp4File = MP4CreateEx(name.c_str(), 0, 0, 1, 1, const_cast<char*>("mp42"), 0,
                                   pulse ? DolbyPulseBrandList : BrandList, pulse ? 5 : 4);
    if (context->mp4File == MP4_INVALID_FILE_HANDLE)
        return EncodeFileError;
    // Results of the setters are not checked: they reach boxes this open has just made by
    // fixed paths, and a track that could not be made fails the first sample write instead.
    MP4SetTimeScale(context->mp4File, MovieTimeScale);
    MP4SetAudioProfileLevel(context->mp4File, AudioProfileLevel(context->config.codingMode));
    context->track = MP4AddAudioTrack(context->mp4File, context->trackTimeScale,
                                      MP4_INVALID_DURATION, MP4_MPEG4_AUDIO_TYPE);
    MP4SetTrackIntegerProperty(context->mp4File, context->track,
                               "mdia.minf.stbl.stsd.mp4a.channels", channels);
    uint8_t config[AudioSpecificConfigCapacity] = {};
    uint32_t bits = 0;
    if (HeAacEncoderGetAudioSpecificConfig(context->encoder, config, AudioSpecificConfigCapacity,
                                           &bits) != 0)
        return EncodeCodecError;
    MP4SetTrackESConfiguration(context->mp4File, context->track, config, (bits + 7) / 8);
    return EncodeOk;
}

// Open steps under the exclusive hold: encoder, metadata handle, buffers, output file.
EncodeStatus OpenEncoderAndOutput(EncoderMode mode, const HeAacInputFormat& input,
                                  uint32_t channels, AacEncodeContext* context)
{
    const uint32_t framing = IsAdtsMode(mode) ? HeAacFramingAdts : HeAacFramingRaw;
    if (HeAacEncoderOpen(&input, &context->config, framing, &context->encoder) != 0)
        return EncodeCodecError;
    if (IsDolbyPulseMode(mode))
        OpenPulseMetadata(context);

    uint32_t frameSamples = 0;
    if (HeAacEncoderGetFrameSize(context->encoder, &frameSamples) != 0)
        return EncodeCodecError;
    // A frame of no samples (or one beyond any buffer) would stall or overflow the loop.
    if (frameSamples == 0 || frameSamples > (1u << 20))
        return EncodeCodecError;
    context->frameSamples = frameSamples;
    context->sampleFrameBytes = channels * 4;
    context->frameBytes = frameSamples * channels * 4;
    context->frameBuffer = static_cast<uint8_t*>(std::malloc(context->frameBytes));
    context->outputBuffer = static_cast<uint8_t*>(std::malloc(AacOutputBufferBytes));
    if (!context->frameBuffer || !context->outputBuffer)
        return EncodeOutOfMemory;

    if (HeAacEncoderGetDelay(context->encoder, &context->encoderDelay) != 0)
        return EncodeCodecError;

    if (IsAdtsMode(mode)) {
        context->adtsFile = CreateWorkingFile(context->workingPath);
        return context->adtsFile == INVALID_HANDLE_VALUE ? EncodeFileError : EncodeOk;
    }
    return CreateMp4Output(mode, channels, context);
}

// Whether the context holds what the frame loop needs for this mode's output. An open
// that failed after creating its file (a short ID3v2 tag, no decoder configuration)
// holds everything but is no encode.
bool ReadyToEncode(EncoderMode mode, const AacEncodeContext* context)
{
    if (context->openStatus != EncodeOk || !context->encoder || !context->frameBuffer ||
        !context->outputBuffer || context->frameBytes == 0)
        return false;
    return IsAdtsMode(mode) ? context->adtsFile != INVALID_HANDLE_VALUE
                            : context->mp4File != MP4_INVALID_FILE_HANDLE;
}

// One encoded access unit to the metadata library and the output. False when it does not
// reach the file whole (a failed or short ".aac" write, a failed MPEG-4 sample): later
// units may well be written, and the file would lack this one without a word.
bool EmitAccessUnit(EncoderMode mode, AacEncodeContext* context, uint32_t bytes)
{
    FeedPulseMetadata(context, context->outputBuffer, bytes);
    bool whole;
    if (IsAdtsMode(mode)) {
        DWORD written = 0;
        whole = WriteFile(context->adtsFile, context->outputBuffer, bytes, &written, nullptr) &&
                written == bytes;
    } else {
        whole = MP4WriteSample(context->mp4File, context->track, context->outputBuffer, bytes,
                               context->frameSamples, 0, true);
    }
    if (!whole)
        context->writeFailed = true;
    return whole;
}

struct EncodeCall {
    uint32_t consumed;
    uint32_t bytes;
};

EncodeCall EncodeSamples(AacEncodeContext* context, const uint8_t* pcm, uint32_t samples)
{
    EncodeCall call = {0, 0};
    HeAacEncoderEncode(context->encoder, reinterpret_cast<const float*>(pcm), samples,
                       &call.consumed, context->outputBuffer, AacOutputBufferBytes, &call.bytes);
    if (call.bytes > AacOutputBufferBytes)
        call.bytes = AacOutputBufferBytes;
    return call;
}

// The last partial frame, then empty calls until the encoder has nothing more.
bool Drain(EncoderMode mode, AacEncodeContext* context)
{
    EncodeCall call =
        EncodeSamples(context, context->frameBuffer, context->fill / context->sampleFrameBytes);
    context->fill = 0;
    while (call.consumed != 0 || call.bytes != 0) {
        if (call.bytes > 0 && !EmitAccessUnit(mode, context, call.bytes))
            return false;
        call = EncodeSamples(context, context->frameBuffer, 0);
    }
    return true;
}

// Closes and deletes whatever output this encode created; the final name is never touched.
void DiscardOutput(AacEncodeContext* context)
{
    DiscardMp4Output(context->mp4File, context->workingPath);
    DiscardWorkingFile(context->adtsFile);
}

// Appends the ID3v1 tag to the held ".aac" file. WriteID3V1 reports nothing the plug-in
// may rely on, so the file itself tells: it has grown by exactly one tag, or the tag is
// missing (a full disk, a size limit, no memory for the tag) and the encode fails.
bool AppendId3v1Tag(AacEncodeContext* context)
{
    LARGE_INTEGER before;
    if (!GetFileSizeEx(context->adtsFile, &before))
        return false;
    WriteID3V1(context->workingPath, context->tagCopy);
    LARGE_INTEGER after;
    return GetFileSizeEx(context->adtsFile, &after) &&
           after.QuadPart == before.QuadPart + Id3v1TagBytes;
}

// Appends the ID3v1 tag to the ".aac" file and puts it in the final name's place, or
// deletes it. Until then an older file of the final name stays as it was. The file stays
// open, and so held, until it has its final name or is gone.
EncodeStatus FinishAdtsOutput(bool finished, AacEncodeContext* context)
{
    if (context->adtsFile == INVALID_HANDLE_VALUE)
        return finished ? EncodeFileError : EncodeOk;
    if (!finished) {
        DiscardWorkingFile(context->adtsFile);
        return EncodeOk;
    }
    if (context->id3v1AtClose && !AppendId3v1Tag(context)) {
        DiscardWorkingFile(context->adtsFile);
        return EncodeWriteError;
    }
    return PublishWorkingFile(context->adtsFile, context->finalPath) ? EncodeOk : EncodeFileError;
}

// Every step of the open after the context exists: the tag copy, the names, the encoder and
// the output file under the exclusive hold, the tags known at the start.
EncodeStatus OpenEncode(EncoderMode mode, const wchar_t* path, const void* format,
                        uint32_t channels, uint32_t sampleRate, const ID3Helper* tags,
                        AacEncodeContext* context)
{
    context->tagCopy = tags ? ID3Helper_Copy(tags) : nullptr;
    if (!context->tagCopy)
        return EncodeOutOfMemory;
    const bool metaEnabled = ID3Helper_GetDword(tags, "Meta_Enable") != 0;
    context->id3v1AtClose = metaEnabled && ID3Helper_GetDword(tags, "ID3V1_Enable") != 0;
    const bool id3v2 = metaEnabled && ID3Helper_GetDword(tags, "ID3V2_Enable") != 0;
    const int id3v2Encoding = static_cast<int>(ID3Helper_GetDword(tags, "ID3V2_Enc"));

    // The names are checked before any folder is made, so a refused open leaves nothing.
    if (!PrepareOutputNames(mode, path, context))
        return EncodeFileError;

    AacFormat settings;
    if (format)
        settings = *static_cast<const AacFormat*>(format);
    else
        FillDefaultAacFormat(mode, &settings);
    HeAacInputFormat input;
    ConfigureEncoder(mode, settings, channels, sampleRate, &input, context);

    EncodeStatus opened;
    {
        SharedEncodeLockExclusive hold(TheSharedEncodeLock());
        opened = OpenEncoderAndOutput(mode, input, channels, context);
    }
    if (opened != EncodeOk)
        return opened;

    const EncodeStatus tagged = WriteStartTags(mode, context, tags, id3v2, id3v2Encoding);
    if (tagged != EncodeOk)
        return tagged;
    context->fill = 0;
    return EncodeOk;
}

}  // namespace

int OpenAacEncode(EncoderMode mode, const wchar_t* path, const void* format,
                  unsigned long* sampleFormat, unsigned long* channels, unsigned long* sampleRate,
                  unsigned long* bits, const ID3Helper* tags, void** handle)
{
    NegotiateAacInputFormat(mode, format, sampleFormat, channels, sampleRate, bits);
    // Without a place for the handle nothing could ever release a context.
    if (!handle)
        return EncodeFileError;
    // A refused open still hands back a handle the host may pass to the deinit.
    if (!channels || !sampleRate) {
        *handle = nullptr;
        return EncodeFileError;
    }

    AacEncodeContext* context = CreateAacEncodeContext();
    *handle = context;
    if (!context)
        return EncodeOutOfMemory;
    context->openStatus = OpenEncode(mode, path, format, static_cast<uint32_t>(*channels),
                                     static_cast<uint32_t>(*sampleRate), tags, context);
    return context->openStatus;
}

int CompressAacPcm(EncoderMode mode, const void* pcm, unsigned long bytes, void* handle)
{
    // A missing handle, or one whose open failed, has nowhere to put the audio.
    if (!handle)
        return EncodeWriteError;
    auto* context = static_cast<AacEncodeContext*>(handle);
    SharedEncodeLockShared hold(TheSharedEncodeLock());
    if (bytes == 0)
        return EncodeOk;
    if (!pcm || !ReadyToEncode(mode, context) || context->writeFailed)
        return EncodeWriteError;
    const bool written = GatherFrames(
        context->frameBuffer, context->frameBytes, context->fill, static_cast<const uint8_t*>(pcm),
        bytes, [&]() -> FrameOutcome {
            const EncodeCall call =
                EncodeSamples(context, context->frameBuffer, context->frameSamples);
            if (call.bytes > 0 && !EmitAccessUnit(mode, context, call.bytes))
                return {false, 0};
            const uint64_t consumed =
                static_cast<uint64_t>(call.consumed) * context->sampleFrameBytes;
            return {true, static_cast<uint32_t>(
                              consumed < context->frameBytes ? consumed : context->frameBytes)};
        });
    return written ? EncodeOk : EncodeWriteError;
}

int CloseAacEncode(EncoderMode mode, bool finished, void* handle, bool* gainFlag,
                   RIPLREPLAYGAIN* gain)
{
    if (!handle)
        return EncodeOk;
    auto* context = static_cast<AacEncodeContext*>(handle);

    // Output already lost, or a drained frame that cannot be written, ends the encode
    // here: the partial file is deleted and the handle released, so the host needs no
    // second call, and an older file of the final name stays as it was.
    bool lost;
    {
        SharedEncodeLockShared hold(TheSharedEncodeLock());
        lost = finished && ReadyToEncode(mode, context) &&
               (context->writeFailed || !Drain(mode, context));
    }
    // The host's gain record ends as after any close, the lost file taking the items along.
    WriteEndOfEncodeMetadata(mode, context, gainFlag, gain);
    if (lost) {
        ReleaseAacEncode(context);
        return EncodeWriteError;
    }

    // A failed open has nothing to finish: whatever file it created is deleted, and the
    // host learns that no file came of it.
    const bool finishable = finished && context->openStatus == EncodeOk;
    context->finishingOutput = true;
    int result;
    if (IsAdtsMode(mode)) {
        result = FinishAdtsOutput(finishable, context);
    } else {
        result =
            FinishMp4Output(finishable, context->mp4File, context->workingPath, context->finalPath);
    }
    context->finishingOutput = false;
    if (finished && !finishable)
        result = EncodeFileError;
    // Whatever the mode argument said, nothing this encode opened may outlive it.
    ReleaseAacEncode(context);
    return result;
}

void ReleaseAacEncode(AacEncodeContext* context) noexcept
{
    if (!context)
        return;
    const bool open =
        context->mp4File != MP4_INVALID_FILE_HANDLE || context->adtsFile != INVALID_HANDLE_VALUE;
    RemoveWorkingFile(open, context->finishingOutput, context->workingPath,
                      [context] { DiscardOutput(context); });
    if (context->metadataHandle != 0) {
        DP4PCMETA_Close(&context->metadataHandle);
        context->metadataHandle = 0;
    }
    HeAacEncoderClose(&context->encoder);
    DestroyAacEncodeContext(context);
}
