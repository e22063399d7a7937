// The HE-AAC encoder over fdk-aac.
//
// fdk-aac takes interleaved 16-bit PCM, at most one frame per call, and holds back
// its delay until it is flushed; this layer converts the host's float samples, gathers
// them into whole frames, reports how much of each block it took (per channel), and
// turns empty blocks into the last partial frame and flushes.
//
// AudioSpecificConfig signalling of SBR and PS (HE-AAC, HE-AAC v2):
// - ADTS can only signal implicitly (the header carries the AAC-LC core profile and
//   decoders discover SBR/PS in the access units), so framing 0 always uses implicit
//   signalling.
// - Raw access units (the MPEG-4 file choices) use explicit hierarchical signalling:
//   the AudioSpecificConfig starts with object type 5 (SBR) or 29 (PS), the extension
//   sampling rate, then the AAC-LC core (44.1 kHz stereo HE-AAC: 2B 92 08 00). Apple's
//   decoders play an implicitly signalled MPEG-4 file as its bare core (half rate, mono
//   for PS) and recognise SBR/PS from this leading object type; FFmpeg reads it as
//   HE-AAC / HE-AACv2 at the full rate; and fdk-aac recommends it and uses it by default
//   for MPEG-4 files. The backward-compatible form (AAC-LC first, SBR in a 0x2b7 sync
//   extension) would only serve LC-only decoders, and Apple documents less about it.
//
// The Dolby Pulse flag of the configuration cannot change what fdk-aac produces; it is
// accepted and ignored.
#include "heaac/heaac_encoder.h"

#include <fdk-aac/aacenc_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "heaac/pcm_convert.h"

namespace {

enum : uint32_t {
    HeAacStatusOk = 0,
    HeAacStatusInvalidArgument = 1,
    HeAacStatusUnsupportedConfig = 2,
    HeAacStatusEncoderError = 3,
    HeAacStatusOutOfMemory = 4,
    HeAacStatusBufferTooSmall = 5,
};

// fdk's flush answers one access unit per call; a handful of empty answers in a row
// means it has nothing more, whatever its status says.
constexpr int MaxEmptyFlushCalls = 8;

bool IsSupportedSampleRate(uint32_t rate)
{
    switch (rate) {
    case 8000:
    case 11025:
    case 12000:
    case 16000:
    case 22050:
    case 24000:
    case 32000:
    case 44100:
    case 48000:
    case 64000:
    case 88200:
    case 96000:
        return true;
    default:
        return false;
    }
}

bool IsKnownCodingMode(uint32_t mode)
{
    return mode == HeAacCodingLc || mode == HeAacCodingHe || mode == HeAacCodingHeV2;
}

AUDIO_OBJECT_TYPE ObjectTypeFor(uint32_t codingMode)
{
    switch (codingMode) {
    case HeAacCodingHe:
        return AOT_SBR;
    case HeAacCodingHeV2:
        return AOT_PS;
    default:
        return AOT_AAC_LC;
    }
}

}  // namespace

struct HeAacEncoder {
    HANDLE_AACENCODER fdk = nullptr;
    uint32_t inputChannels = 0;
    uint32_t outputChannels = 0;
    uint32_t frameSamples = 0;  // per channel
    uint32_t delaySamples = 0;  // per channel
    uint8_t audioSpecificConfig[64] = {};
    uint32_t audioSpecificConfigBytes = 0;
    bool flushed = false;  // fdk has answered end of stream
    // Converted samples gathered until a whole frame is there; fdk only ever sees whole
    // frames (and one partial frame at the drain).
    std::vector<INT_PCM> pcm;  // one frame at the output channel count
    uint32_t pending = 0;      // samples per channel in pcm

    ~HeAacEncoder()
    {
        if (fdk)
            aacEncClose(&fdk);
    }
};

namespace {

bool SetParam(HANDLE_AACENCODER fdk, AACENC_PARAM param, UINT value)
{
    return aacEncoder_SetParam(fdk, param, value) == AACENC_OK;
}

// fdk-aac reads its bit rate as a signed 32-bit number, and all bits set as "no rate
// given" (its default rate): a larger rate is handed over as the largest it reads as a
// rate, which it lowers to what the channels and sample rate can carry.
UINT FdkBitRate(uint32_t bitRate)
{
    return bitRate > INT32_MAX ? static_cast<UINT>(INT32_MAX) : bitRate;
}

uint32_t Configure(HeAacEncoder& enc, const HeAacEncoderConfig& config, uint32_t framing)
{
    HANDLE_AACENCODER fdk = enc.fdk;
    const bool raw = framing == HeAacFramingRaw;
    const bool sbr = config.codingMode != HeAacCodingLc;
    bool ok = SetParam(fdk, AACENC_AOT, ObjectTypeFor(config.codingMode)) &&
              SetParam(fdk, AACENC_SAMPLERATE, config.sampleRate) &&
              SetParam(fdk, AACENC_CHANNELMODE, enc.outputChannels == 2 ? MODE_2 : MODE_1) &&
              SetParam(fdk, AACENC_CHANNELORDER, 1) && SetParam(fdk, AACENC_BITRATEMODE, 0) &&
              SetParam(fdk, AACENC_BITRATE, FdkBitRate(config.bitRate)) &&
              SetParam(fdk, AACENC_TRANSMUX, raw ? TT_MP4_RAW : TT_MP4_ADTS) &&
              SetParam(fdk, AACENC_AFTERBURNER, 1);
    if (ok && sbr)
        ok = SetParam(fdk, AACENC_SIGNALING_MODE, raw ? 2 : 0);
    if (!ok)
        return HeAacStatusUnsupportedConfig;
    // An empty call applies the parameters; an impossible combination (HE-AAC v2 from
    // one channel, a bit rate fdk cannot reach at all) fails here.
    if (aacEncEncode(fdk, nullptr, nullptr, nullptr, nullptr) != AACENC_OK)
        return HeAacStatusUnsupportedConfig;

    AACENC_InfoStruct info = {};
    if (aacEncInfo(fdk, &info) != AACENC_OK)
        return HeAacStatusEncoderError;
    if (info.frameLength == 0 || info.confSize > sizeof(enc.audioSpecificConfig))
        return HeAacStatusEncoderError;
    enc.frameSamples = info.frameLength;
    enc.delaySamples = info.nDelay;
    std::memcpy(enc.audioSpecificConfig, info.confBuf, info.confSize);
    enc.audioSpecificConfigBytes = info.confSize;
    return HeAacStatusOk;
}

// One fdk call. inputSamples counts samples over all channels; -1 flushes.
AACENC_ERROR CallEncoder(HeAacEncoder& enc, INT inputSamples, uint8_t* output, uint32_t capacity,
                         AACENC_OutArgs& outArgs)
{
    void* inBuffer = enc.pcm.data();
    INT inIdentifier = IN_AUDIO_DATA;
    INT inSize = static_cast<INT>(std::max(inputSamples, 0) * sizeof(INT_PCM));
    INT inElementSize = sizeof(INT_PCM);
    AACENC_BufDesc inDesc = {};
    inDesc.numBufs = 1;
    inDesc.bufs = &inBuffer;
    inDesc.bufferIdentifiers = &inIdentifier;
    inDesc.bufSizes = &inSize;
    inDesc.bufElSizes = &inElementSize;

    void* outBuffer = output;
    INT outIdentifier = OUT_BITSTREAM_DATA;
    INT outSize = static_cast<INT>(capacity);
    INT outElementSize = 1;
    AACENC_BufDesc outDesc = {};
    outDesc.numBufs = 1;
    outDesc.bufs = &outBuffer;
    outDesc.bufferIdentifiers = &outIdentifier;
    outDesc.bufSizes = &outSize;
    outDesc.bufElSizes = &outElementSize;

    AACENC_InArgs inArgs = {};
    inArgs.numInSamples = inputSamples;
    outArgs = {};
    return aacEncEncode(enc.fdk, &inDesc, &outDesc, &inArgs, &outArgs);
}

// Hands the gathered samples to fdk. fdk may take fewer than offered; the rest stays
// at the front of the buffer for the next call.
uint32_t EncodePending(HeAacEncoder& enc, uint8_t* output, uint32_t capacity, uint32_t* bytes)
{
    AACENC_OutArgs outArgs;
    const INT offered = static_cast<INT>(enc.pending * enc.outputChannels);
    if (CallEncoder(enc, offered, output, capacity, outArgs) != AACENC_OK) {
        // The frame that failed is lost; the next one starts afresh rather than waiting
        // behind it.
        enc.pending = 0;
        return HeAacStatusEncoderError;
    }
    const INT taken = std::clamp(outArgs.numInSamples, 0, offered);
    if (taken < offered)
        std::memmove(enc.pcm.data(), enc.pcm.data() + taken, (offered - taken) * sizeof(INT_PCM));
    enc.pending -= static_cast<uint32_t>(taken) / enc.outputChannels;
    *bytes = outArgs.numOutBytes > 0 ? static_cast<uint32_t>(outArgs.numOutBytes) : 0;
    return HeAacStatusOk;
}

// An empty block: the last partial frame goes to fdk first, then fdk is flushed, one
// access unit per call, until it answers end of stream.
uint32_t Drain(HeAacEncoder& enc, uint8_t* output, uint32_t capacity, uint32_t* bytes)
{
    if (enc.flushed)
        return HeAacStatusOk;
    if (enc.pending > 0) {
        const uint32_t result = EncodePending(enc, output, capacity, bytes);
        if (result != HeAacStatusOk)
            return result;
        // fdk never holds back input it was offered short of a whole frame.
        enc.pending = 0;
        if (*bytes > 0)
            return HeAacStatusOk;
    }
    for (int call = 0; call < MaxEmptyFlushCalls; ++call) {
        AACENC_OutArgs outArgs;
        const AACENC_ERROR result = CallEncoder(enc, -1, output, capacity, outArgs);
        if (result == AACENC_ENCODE_EOF)
            break;
        if (result != AACENC_OK)
            return HeAacStatusEncoderError;
        if (outArgs.numOutBytes > 0) {
            *bytes = static_cast<uint32_t>(outArgs.numOutBytes);
            return HeAacStatusOk;
        }
    }
    // Nothing more is held back.
    enc.flushed = true;
    return HeAacStatusOk;
}

}  // namespace

uint32_t HeAacEncoderOpen(const HeAacInputFormat* input, const HeAacEncoderConfig* config,
                          uint32_t framing, HeAacEncoderHandle* encoder)
{
    if (!encoder)
        return HeAacStatusInvalidArgument;
    *encoder = nullptr;
    if (!input || !config)
        return HeAacStatusInvalidArgument;
    if (framing != HeAacFramingAdts && framing != HeAacFramingRaw)
        return HeAacStatusUnsupportedConfig;
    if (input->channels != 1 && input->channels != 2)
        return HeAacStatusUnsupportedConfig;
    const bool sameChannels = config->outputChannels == input->channels;
    const bool downmix = input->channels == 2 && config->outputChannels == 1;
    if (!sameChannels && !downmix)
        return HeAacStatusUnsupportedConfig;
    // No resampling here: the encoder runs at the input rate.
    if (config->sampleRate != input->sampleRate || !IsSupportedSampleRate(config->sampleRate))
        return HeAacStatusUnsupportedConfig;
    if (!IsKnownCodingMode(config->codingMode) || config->bitRate == 0)
        return HeAacStatusUnsupportedConfig;
    // Parametric stereo codes a stereo signal; fdk refuses it for one channel as well.
    if (config->codingMode == HeAacCodingHeV2 && config->outputChannels != 2)
        return HeAacStatusUnsupportedConfig;

    HeAacEncoder* enc = new (std::nothrow) HeAacEncoder;
    if (!enc)
        return HeAacStatusOutOfMemory;
    enc->inputChannels = input->channels;
    enc->outputChannels = config->outputChannels;
    if (aacEncOpen(&enc->fdk, 0, enc->outputChannels) != AACENC_OK) {
        delete enc;
        return HeAacStatusEncoderError;
    }
    const uint32_t result = Configure(*enc, *config, framing);
    if (result != HeAacStatusOk) {
        delete enc;
        return result;
    }
    try {
        enc->pcm.resize(static_cast<size_t>(enc->frameSamples) * enc->outputChannels);
    } catch (const std::bad_alloc&) {
        delete enc;
        return HeAacStatusOutOfMemory;
    }
    *encoder = enc;
    return HeAacStatusOk;
}

uint32_t HeAacEncoderGetFrameSize(HeAacEncoderHandle encoder, uint32_t* samples)
{
    if (!encoder || !samples)
        return HeAacStatusInvalidArgument;
    *samples = encoder->frameSamples;
    return HeAacStatusOk;
}

uint32_t HeAacEncoderGetDelay(HeAacEncoderHandle encoder, uint32_t* samples)
{
    if (!encoder || !samples)
        return HeAacStatusInvalidArgument;
    *samples = encoder->delaySamples;
    return HeAacStatusOk;
}

uint32_t HeAacEncoderGetAudioSpecificConfig(HeAacEncoderHandle encoder, uint8_t* buffer,
                                            uint32_t capacity, uint32_t* bits)
{
    if (!encoder || !buffer || !bits)
        return HeAacStatusInvalidArgument;
    if (capacity < encoder->audioSpecificConfigBytes)
        return HeAacStatusBufferTooSmall;
    std::memcpy(buffer, encoder->audioSpecificConfig, encoder->audioSpecificConfigBytes);
    // fdk hands out whole bytes; the padding bits at the end are zero.
    *bits = encoder->audioSpecificConfigBytes * 8;
    return HeAacStatusOk;
}

uint32_t HeAacEncoderEncode(HeAacEncoderHandle encoder, const float* samples,
                            uint32_t samplesPerChannel, uint32_t* consumed, uint8_t* output,
                            uint32_t capacity, uint32_t* bytes)
{
    if (consumed)
        *consumed = 0;
    if (bytes)
        *bytes = 0;
    if (!encoder || !consumed || !bytes || !output)
        return HeAacStatusInvalidArgument;
    HeAacEncoder& enc = *encoder;

    if (samplesPerChannel == 0)
        return Drain(enc, output, capacity, bytes);
    if (!samples)
        return HeAacStatusInvalidArgument;
    if (enc.flushed)
        return HeAacStatusEncoderError;  // the stream has ended

    // Take what fits into the frame being gathered. fdk-aac 2.0.2 writes past its own
    // input buffer in parametric-stereo mode when its input arrives in pieces that
    // straddle frames, so fdk is only given whole frames.
    const uint32_t taken = std::min(samplesPerChannel, enc.frameSamples - enc.pending);
    INT_PCM* pcm = enc.pcm.data() + static_cast<size_t>(enc.pending) * enc.outputChannels;
    if (enc.inputChannels == 2 && enc.outputChannels == 1) {
        for (uint32_t i = 0; i < taken; ++i)
            pcm[i] = heaac::StereoPairToMonoPcm16(samples[2 * i], samples[2 * i + 1]);
    } else {
        const uint32_t count = taken * enc.inputChannels;
        for (uint32_t i = 0; i < count; ++i)
            pcm[i] = heaac::FloatToPcm16(samples[i]);
    }
    enc.pending += taken;
    *consumed = taken;
    if (enc.pending < enc.frameSamples)
        return HeAacStatusOk;
    return EncodePending(enc, output, capacity, bytes);
}

void HeAacEncoderClose(HeAacEncoderHandle* encoder)
{
    if (!encoder || !*encoder)
        return;
    delete *encoder;
    *encoder = nullptr;
}

const char* HeAacEncoderGetVersion(void)
{
    static const std::string text = [] {
        LIB_INFO modules[FDK_MODULE_LAST];
        FDKinitLibInfo(modules);
        std::string version = "fdk-aac";
#ifdef HEAAC_FDK_PACKAGE_VERSION
        version += " " HEAAC_FDK_PACKAGE_VERSION;
#endif
        if (aacEncGetLibInfo(modules) == AACENC_OK) {
            for (const LIB_INFO& module : modules) {
                if (module.module_id != FDK_AACENC)
                    continue;
                const std::string number(module.versionStr,
                                         strnlen(module.versionStr, sizeof(module.versionStr)));
                if (!number.empty())
                    version += " (AAC encoder " + number + ")";
                break;
            }
        }
        if (version.size() > 63)
            version.resize(63);
        return version;
    }();
    return text.c_str();
}
