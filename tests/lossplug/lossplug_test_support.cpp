/*
 * Drives one encode through the three encode entry points as the host does, builds repeatable
 * music-like PCM, and converts between bytes and the lowercase hex text the judges print.
 * RunEncode keeps every entry point's result code and the negotiated rate, so a test can check
 * each step on its own. MusicLikePcm depends only on its frame count and seed, so two runs with
 * the same arguments give the same bytes and their files can be compared byte for byte.
 */
#include "lossplug_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "lossplug_exports.h"

namespace lossplug_test {

namespace fs = std::filesystem;

// With pcm of 10 bytes and pieces {4, 3}, the calls get 4, 3 and then 3 bytes, the last piece cut
// to what is left; no pieces means one call with all of the PCM, and no PCM means no call at all.
EncodeOutcome RunEncode(const fs::path& base, const std::vector<uint8_t>& pcm,
                        const std::vector<size_t>& pieces, const ID3Helper* tags,
                        uint32_t storedRate, unsigned long proposedRate, bool finished)
{
    EncodeOutcome outcome;
    const uint32_t format[5] = {20, 2, 2, storedRate, 16};
    unsigned long sampleFormat = 0, channels = 2, rate = proposedRate, bits = 16;
    std::wstring path = base.wstring();
    void* handle = nullptr;
    outcome.open =
        RIPL_InitCompress3(path.data(), const_cast<uint32_t*>(format), &sampleFormat, &channels,
                           &rate, &bits, const_cast<ID3Helper*>(tags), &handle);
    // The rate is read back even when the open fails.
    outcome.sampleRate = rate;
    if (outcome.open == 0) {
        size_t pos = 0, piece = 0;
        while (pos < pcm.size()) {
            const size_t want = pieces.empty() ? pcm.size() : pieces[piece % pieces.size()];
            const size_t n = std::min(want, pcm.size() - pos);
            // The host's buffer holds exactly the piece, so a read past it is caught.
            std::vector<uint8_t> buffer(pcm.begin() + long(pos), pcm.begin() + long(pos + n));
            outcome.compress.push_back(
                RIPL_Compress(buffer.data(), static_cast<unsigned long>(n), handle));
            pos += n;
            ++piece;
        }
    }
    // The close runs after every open, failed ones too, with finished forced to false then, so a
    // handle handed out before a failure still reaches it.
    outcome.deinit = RIPL_DeinitCompress(outcome.open == 0 && finished, handle);
    return outcome;
}

std::vector<uint8_t> MusicLikePcm(size_t frames, uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 120.0);
    // Four bytes per frame: left then right, each 16-bit little-endian.
    std::vector<uint8_t> pcm(frames * 4);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / 44100.0;
        // A slow swell over a chord, so the predictor's task changes along the track.
        const double swell = 0.55 + 0.45 * std::sin(2 * M_PI * 0.25 * t);
        const double chord =
            6000 * std::sin(2 * M_PI * 220.0 * t) + 3500 * std::sin(2 * M_PI * 277.18 * t + 0.3) +
            2500 * std::sin(2 * M_PI * 329.63 * t + 1.1) + 900 * std::sin(2 * M_PI * 1760.0 * t);
        const double left = swell * chord + noise(random);
        const double right =
            swell * (0.8 * chord + 1200 * std::sin(2 * M_PI * 440.0 * t)) + noise(random);
        for (int ch = 0; ch < 2; ++ch) {
            const double v = std::clamp(ch == 0 ? left : right, -32768.0, 32767.0);
            // Rounded to nearest, then passed through int16_t so a negative value keeps its
            // two's-complement bytes: -1 becomes 0xFFFF, written FF FF.
            const auto s = static_cast<uint16_t>(static_cast<int16_t>(std::lrint(v)));
            pcm[i * 4 + size_t(ch) * 2] = uint8_t(s & 0xFF);
            pcm[i * 4 + size_t(ch) * 2 + 1] = uint8_t(s >> 8);
        }
    }
    return pcm;
}

// Non-hex characters are skipped and an odd last digit is dropped: "0a 1" gives the single byte
// 0x0A.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const std::vector<uint8_t>& bytes)
{
    // Two lowercase digits per byte, high nibble first: 0x5A becomes "5a".
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

}  // namespace lossplug_test
