// Apple Lossless over libavcodec. The encoder takes planar 16-bit samples, so each
// block of the host's interleaved PCM is split into one plane per channel here.
#include "alac/alac_encoder.h"

#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {

// The codec cookie that libavcodec's encoder leaves in extradata: open requires exactly this many
// bytes, and the largest frame size is read as a big-endian 32-bit value at byte 24 of it.
constexpr int AlacCookieBytes = 36;
constexpr int CookieMaxFrameBytesOffset = 24;

uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

// The encoder owns context, frame and packet; maxFrameBytes stays 0 until an open succeeds, and a
// non-null context marks the state as open.
struct AlacEncoderState {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int32_t maxFrameBytes = 0;
};

namespace {

// The libavcodec free calls null each pointer they free, so releasing twice, or after a partial
// open, is harmless and leaves the state ready to be opened again.
void ReleaseEncoder(AlacEncoderState* state)
{
    av_packet_free(&state->packet);
    av_frame_free(&state->frame);
    avcodec_free_context(&state->context);
    state->maxFrameBytes = 0;
}

// Opens the libavcodec encoder into state; false leaves nothing open.
bool OpenEncoder(AlacEncoderState* state, const AlacCodecParams& params)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ALAC);
    if (!codec)
        return false;
    state->context = avcodec_alloc_context3(codec);
    state->frame = av_frame_alloc();
    state->packet = av_packet_alloc();
    // A partial allocation returns false with some members set; AlacEncoderOpen releases them.
    if (!state->context || !state->frame || !state->packet)
        return false;

    AVCodecContext* ctx = state->context;
    ctx->sample_rate = params.sampleRate;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16P;
    av_channel_layout_default(&ctx->ch_layout, params.channels);
    ctx->compression_level = params.compressionLevel;
    // One tick per sample frame.
    ctx->time_base = AVRational{1, params.sampleRate};

    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "min_prediction_order", params.minPredictionOrder, 0);
    av_dict_set_int(&options, "max_prediction_order", params.maxPredictionOrder, 0);
    const int opened = avcodec_open2(ctx, codec, &options);
    // An option the encoder did not take would leave it running on other orders.
    const bool allTaken = av_dict_count(options) == 0;
    av_dict_free(&options);
    if (opened < 0 || !allTaken)
        return false;
    // The cookie copy and the read at byte 24 both depend on these sizes.
    if (ctx->frame_size != AlacFrameSampleFrames || ctx->extradata_size != AlacCookieBytes ||
        !ctx->extradata)
        return false;

    AVFrame* frame = state->frame;
    frame->format = AV_SAMPLE_FMT_S16P;
    frame->nb_samples = AlacFrameSampleFrames;
    frame->sample_rate = params.sampleRate;
    // The buffer is sized for a full block once here; every AlacEncodeBlock reuses it, lowering
    // nb_samples for a shorter last block.
    if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 ||
        av_frame_get_buffer(frame, 0) < 0)
        return false;

    state->maxFrameBytes = int32_t(ReadBigEndian32(ctx->extradata + CookieMaxFrameBytesOffset));
    // A value of 0, or one of 2^31 or more that turns negative as int32_t, fails the open.
    return state->maxFrameBytes > 0;
}

}  // namespace

AlacEncoderState* AlacEncoderStateCreate(void)
{
    return new (std::nothrow) AlacEncoderState;
}

void AlacEncoderStateFree(AlacEncoderState* state)
{
    if (!state)
        return;
    ReleaseEncoder(state);
    delete state;
}

int32_t AlacEncoderMaxFrameBytes(const AlacEncoderState* state)
{
    return state ? state->maxFrameBytes : 0;
}

int AlacEncoderOpen(AlacCodecParams* codec)
{
    // A state whose context is set is already open, so a second open is refused.
    if (!codec || !codec->encoderState || codec->encoderState->context)
        return -1;
    // The layer deinterleaves 16-bit integer samples only.
    if (codec->bitsPerSample != 16 || codec->channels < 1 || codec->channels > 8 ||
        codec->sampleRate <= 0)
        return -1;
    AlacEncoderState* state = codec->encoderState;
    if (!OpenEncoder(state, *codec)) {
        ReleaseEncoder(state);
        return -1;
    }
    // The caller patches the cookie (the average bit rate) while the encoder runs, so it
    // gets a copy of its own rather than the encoder's extradata.
    codec->cookie = static_cast<uint8_t*>(av_malloc(AlacCookieBytes));
    if (!codec->cookie) {
        ReleaseEncoder(state);
        return -1;
    }
    std::memcpy(codec->cookie, state->context->extradata, AlacCookieBytes);
    codec->cookieSize = AlacCookieBytes;
    codec->frameSize = state->context->frame_size;
    return 0;
}

int AlacEncodeBlock(AlacCodecParams* codec, uint8_t* output, int capacity, const int16_t* pcm,
                    int frames)
{
    if (!codec || !codec->encoderState || !codec->encoderState->context || !output)
        return -1;
    AlacEncoderState* state = codec->encoderState;
    // Output must hold two largest frames; with maxFrameBytes 4000, capacity must be at least
    // 8000. A count of 0 encodes nothing and returns 0.
    if (capacity < 2 * state->maxFrameBytes || frames < 0 || frames > AlacFrameSampleFrames)
        return -1;
    if (frames == 0)
        return 0;
    if (!pcm)
        return -1;

    AVFrame* frame = state->frame;
    // The encoder may still reference the previous block's buffer; this gives the frame a buffer
    // of its own before it is overwritten.
    if (av_frame_make_writable(frame) < 0)
        return -1;
    frame->nb_samples = frames;
    const int channels = codec->channels;
    // Sample i of channel ch sits at pcm[i * channels + ch]; in stereo, i = 2 and ch = 1 read
    // pcm[5].
    for (int ch = 0; ch < channels; ++ch) {
        int16_t* plane = reinterpret_cast<int16_t*>(frame->extended_data[ch]);
        const int16_t* in = pcm + ch;
        for (int i = 0; i < frames; ++i, in += channels)
            plane[i] = *in;
    }

    if (avcodec_send_frame(state->context, frame) < 0)
        return -1;
    AVPacket* packet = state->packet;
    if (avcodec_receive_packet(state->context, packet) < 0)
        return -1;
    // A packet that is empty or larger than capacity yields -1, but the packet is still released
    // and the drain check still runs.
    int size = -1;
    if (packet->size > 0 && packet->size <= capacity) {
        std::memcpy(output, packet->data, size_t(packet->size));
        size = packet->size;
    }
    av_packet_unref(packet);
    // One block in gives exactly one frame out: the encoder holds nothing back.
    if (avcodec_receive_packet(state->context, packet) != AVERROR(EAGAIN)) {
        av_packet_unref(packet);
        return -1;
    }
    // frameSize now reports the sample frames of the last block encoded.
    codec->frameSize = frames;
    return size;
}

void AlacEncoderClose(AlacCodecParams* codec)
{
    if (!codec)
        return;
    // The cookie is freed and nulled, and the encoder released, while encoderState itself stays
    // allocated for AlacEncoderStateFree or a fresh open.
    av_freep(&codec->cookie);
    codec->cookieSize = 0;
    if (codec->encoderState)
        ReleaseEncoder(codec->encoderState);
}
