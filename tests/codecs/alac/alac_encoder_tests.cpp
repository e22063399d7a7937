// The ALAC encoder layer, judged by libavcodec's own ALAC decoder: every block must
// come back sample for sample, and the decoder configuration must be the one the
// file carries.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "alac/alac_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

// Reads four bytes as one big-endian value, the order the cookie stores its 32-bit fields in;
// bytes 00 00 00 24 give 36.
uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// An open encoder with its state, released on every path.
struct OpenAlac {
    AlacCodecParams codec{};
    // The open's answer: 0 when the encoder opened, -1 when it refused, which the tests check
    // before touching the cookie.
    int result = -1;

    // The defaults give 16-bit stereo with prediction orders 4 to 6. A refused open still leaves a
    // whole object, so the destructor frees the state either way.
    explicit OpenAlac(int32_t rate, int32_t minOrder = 4, int32_t maxOrder = 6,
                      int32_t channels = 2)
    {
        codec.sampleRate = rate;
        codec.channels = channels;
        codec.bitsPerSample = 16;
        codec.compressionLevel = -1;
        codec.minPredictionOrder = minOrder;
        codec.maxPredictionOrder = maxOrder;
        codec.encoderState = AlacEncoderStateCreate();
        result = AlacEncoderOpen(&codec);
    }
    // Close runs while the state that codec points to still exists, and the state is freed only
    // after it.
    ~OpenAlac()
    {
        AlacEncoderClose(&codec);
        AlacEncoderStateFree(codec.encoderState);
    }
    // Twice the largest frame the encoder can emit, 2 × 16388 = 32776 bytes here, the least
    // AlacEncodeBlock accepts.
    int capacity() const { return 2 * AlacEncoderMaxFrameBytes(codec.encoderState); }
};

// libavcodec's ALAC decoder, configured from the cookie alone.
class AlacDecoder {
public:
    // The decoder learns frame length, depth and channels only from the cookie, so a wrong cookie
    // shows up as a decode mismatch. The copy gets zeroed padding after it, as libavcodec expects
    // for extradata, and avcodec_free_context releases it.
    explicit AlacDecoder(const uint8_t* cookie, int cookieSize)
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ALAC);
        context_ = avcodec_alloc_context3(codec);
        context_->extradata =
            static_cast<uint8_t*>(av_mallocz(size_t(cookieSize) + AV_INPUT_BUFFER_PADDING_SIZE));
        memcpy(context_->extradata, cookie, size_t(cookieSize));
        context_->extradata_size = cookieSize;
        // Kept as a flag because ASSERT cannot be used in a constructor; tests check opened()
        // first.
        opened_ = avcodec_open2(context_, codec, nullptr) == 0;
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    ~AlacDecoder()
    {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }
    bool opened() const { return opened_; }

    // Decodes one ALAC frame back to interleaved 16-bit samples.
    std::vector<int16_t> Decode(const uint8_t* data, int size)
    {
        std::vector<int16_t> out;
        av_new_packet(packet_, size);
        memcpy(packet_->data, data, size_t(size));
        // The decoder takes its own reference to the packet data, so the unref below only drops
        // the test's one.
        EXPECT_EQ(avcodec_send_packet(context_, packet_), 0);
        av_packet_unref(packet_);
        EXPECT_EQ(avcodec_receive_frame(context_, frame_), 0);
        const int channels = frame_->ch_layout.nb_channels;
        EXPECT_EQ(frame_->format, AV_SAMPLE_FMT_S16P);
        // Planar channels are interleaved sample by sample, left then right, the layout
        // MusicLikeBlock builds, so whole vectors compare.
        for (int i = 0; i < frame_->nb_samples; ++i)
            for (int ch = 0; ch < channels; ++ch)
                out.push_back(reinterpret_cast<const int16_t*>(frame_->extended_data[ch])[i]);
        av_frame_unref(frame_);
        return out;
    }

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool opened_ = false;
};

// Two tones peaking at 9000 and 4000 plus noise of up to ±300 on the left, 0.7 times the tone plus
// fresh noise on the right, so the peak of 13300 fits int16. The seed seeds the noise and shifts
// time by seed × 4096 samples, so equal seeds give equal blocks.
std::vector<int16_t> MusicLikeBlock(int frames, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-300, 300);
    std::vector<int16_t> pcm(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = (i + seed * 4096.0) / 44100.0;
        const double tone = 9000 * sin(2 * M_PI * 220 * t) + 4000 * sin(2 * M_PI * 331 * t);
        pcm[size_t(i) * 2] = int16_t(tone + noise(random));
        pcm[size_t(i) * 2 + 1] = int16_t(0.7 * tone + noise(random));
    }
    return pcm;
}

}  // namespace

TEST(AlacEncoderLayer, CookieDescribesStereo16BitAt44100)
{
    OpenAlac alac(44100);
    ASSERT_EQ(alac.result, 0);
    EXPECT_EQ(alac.codec.frameSize, 4096);
    ASSERT_EQ(alac.codec.cookieSize, 36);
    const uint8_t* c = alac.codec.cookie;
    EXPECT_EQ(BigEndian32(c), 36u);
    EXPECT_EQ(BigEndian32(c + 4), 0x616C6163u);  // 'alac'
    EXPECT_EQ(BigEndian32(c + 8), 0u);           // version and flags
    EXPECT_EQ(BigEndian32(c + 12), 4096u);       // frame length
    EXPECT_EQ(c[16], 0);                         // compatible version
    EXPECT_EQ(c[17], 16);                        // bit depth
    EXPECT_EQ(c[18], 40);                        // Rice history multiplier
    EXPECT_EQ(c[19], 10);                        // Rice initial history
    EXPECT_EQ(c[20], 14);                        // Rice parameter limit
    EXPECT_EQ(c[21], 2);                         // channels
    EXPECT_EQ(c[22], 0);                         // maximum run
    EXPECT_EQ(c[23], 0);
    EXPECT_EQ(int32_t(BigEndian32(c + 24)), AlacEncoderMaxFrameBytes(alac.codec.encoderState));
    EXPECT_EQ(BigEndian32(c + 24), 16388u);  // this encoder's own maximum
    // Equals 44100 × 2 channels × 16 bits.
    EXPECT_EQ(BigEndian32(c + 28), 1411200u);
    EXPECT_EQ(BigEndian32(c + 32), 44100u);
}

TEST(AlacEncoderLayer, CookieAt96000)
{
    OpenAlac alac(96000);
    ASSERT_EQ(alac.result, 0);
    EXPECT_EQ(BigEndian32(alac.codec.cookie + 24), 16388u);
    // 96000 × 2 × 16; the maximum frame field is the same as at 44100.
    EXPECT_EQ(BigEndian32(alac.codec.cookie + 28), 3072000u);
    EXPECT_EQ(BigEndian32(alac.codec.cookie + 32), 96000u);
}

TEST(AlacEncoderLayer, RefusesPredictionOrdersOutOfRange)
{
    struct Case {
        int32_t minOrder, maxOrder;
    };
    // Minimum above maximum, a minimum of zero and a maximum of 31: each open fails and leaves no
    // cookie.
    for (const Case c : {Case{6, 4}, Case{0, 6}, Case{4, 31}}) {
        OpenAlac alac(44100, c.minOrder, c.maxOrder);
        EXPECT_EQ(alac.result, -1) << c.minOrder << ".." << c.maxOrder;
        EXPECT_EQ(alac.codec.cookie, nullptr);
    }
}

TEST(AlacEncoderLayer, RefusesBitsOtherThan16)
{
    // Without OpenAlac the state is created and freed by hand; the values match
    // CloseReleasesTheCookie except 24 where it has 16.
    AlacCodecParams codec{44100, 2, 24, -1, 4, 6, AlacEncoderStateCreate(), 0, nullptr, 0};
    EXPECT_EQ(AlacEncoderOpen(&codec), -1);
    AlacEncoderStateFree(codec.encoderState);
}

TEST(AlacEncoderLayer, RefusesOutputBufferBelowTwiceTheLargestFrame)
{
    OpenAlac alac(44100);
    ASSERT_EQ(alac.result, 0);
    const std::vector<int16_t> pcm = MusicLikeBlock(4096, 1);
    std::vector<uint8_t> out(size_t(alac.capacity()));
    // The rule is on the buffer size alone: one byte under capacity() gets -1, capacity() itself
    // succeeds.
    EXPECT_EQ(AlacEncodeBlock(&alac.codec, out.data(), alac.capacity() - 1, pcm.data(), 4096), -1);
    EXPECT_GT(AlacEncodeBlock(&alac.codec, out.data(), alac.capacity(), pcm.data(), 4096), 0);
}

TEST(AlacEncoderLayer, BlocksDecodeBackExactlyWithShortLastBlock)
{
    OpenAlac alac(44100);
    ASSERT_EQ(alac.result, 0);
    AlacDecoder decoder(alac.codec.cookie, alac.codec.cookieSize);
    ASSERT_TRUE(decoder.opened());
    std::vector<uint8_t> out(size_t(alac.capacity()));

    // Full blocks of signal, of silence and of full-scale noise, then a short last block.
    std::vector<std::vector<int16_t>> blocks = {MusicLikeBlock(4096, 1),
                                                std::vector<int16_t>(8192, 0)};
    // Seeded, so the noise is the same on every run; narrowing each draw to int16 spreads values
    // over the whole range.
    std::mt19937 random(7);
    std::vector<int16_t> loud(8192);
    for (int16_t& s : loud)
        s = int16_t(random());
    blocks.push_back(loud);
    blocks.push_back(MusicLikeBlock(1000, 4));

    for (const std::vector<int16_t>& block : blocks) {
        const int frames = int(block.size() / 2);
        const int n =
            AlacEncodeBlock(&alac.codec, out.data(), alac.capacity(), block.data(), frames);
        ASSERT_GT(n, 0);
        EXPECT_LE(n, AlacEncoderMaxFrameBytes(alac.codec.encoderState));
        // The encoder writes each block's frame count back into frameSize: 4096 three times, then
        // 1000 for the short block.
        EXPECT_EQ(alac.codec.frameSize, frames);
        // One decoder serves all four blocks in order, so each frame must decode after those
        // before it.
        EXPECT_EQ(decoder.Decode(out.data(), n), block);
    }
}

TEST(AlacEncoderLayer, NoFramesGiveNoOutput)
{
    OpenAlac alac(44100);
    ASSERT_EQ(alac.result, 0);
    std::vector<uint8_t> out(size_t(alac.capacity()));
    // A null pointer is accepted with 0 frames, and the answer is 0 bytes, not an error.
    EXPECT_EQ(AlacEncodeBlock(&alac.codec, out.data(), alac.capacity(), nullptr, 0), 0);
}

TEST(AlacEncoderLayer, CloseReleasesTheCookie)
{
    AlacCodecParams codec{44100, 2, 16, -1, 4, 6, AlacEncoderStateCreate(), 0, nullptr, 0};
    ASSERT_EQ(AlacEncoderOpen(&codec), 0);
    AlacEncoderClose(&codec);
    EXPECT_EQ(codec.cookie, nullptr);
    EXPECT_EQ(codec.cookieSize, 0);
    std::vector<uint8_t> out(65536);
    const std::vector<int16_t> pcm(8192, 0);
    // After close, even 65536 bytes of room and a valid 4096-frame block get -1.
    EXPECT_EQ(AlacEncodeBlock(&codec, out.data(), 65536, pcm.data(), 4096), -1);
    AlacEncoderStateFree(codec.encoderState);
}
