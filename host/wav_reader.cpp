/*
 * Opens a RIFF/WAVE file, walks its chunks to find the format and the position and length of the
 * sample data, then reads whole frames in order from there. open fills info_ and leaves the file
 * at the first data byte, so read can follow it directly. read counts frames in framesRead_ and
 * widens 24-bit samples to 32 bits through raw_. rewind seeks back to the data offset and resets
 * the count for another pass. Only integer and float PCM are accepted, in either the plain or the
 * extensible header.
 */
#include "wav_reader.h"

#include <cerrno>
#include <cstring>

#include "host_platform.h"

namespace riplhost {
namespace {

constexpr uint16_t FormatPcm = 0x0001;
constexpr uint16_t FormatFloat = 0x0003;
constexpr uint16_t FormatALaw = 0x0006;
constexpr uint16_t FormatMuLaw = 0x0007;
constexpr uint16_t FormatExtensible = 0xFFFE;

// The tail shared by every KSDATAFORMAT_SUBTYPE GUID of the WAVE format tags.
constexpr uint8_t SubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Le16(const uint8_t* p)
{
    // Little-endian whatever the host's byte order: byte 0 is the low byte.
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A chunk id as the user can read it: its text when printable, else its bytes in hex.
std::string ChunkIdText(const uint8_t* id)
{
    bool printable = true;
    for (int i = 0; i < 4; ++i)
        printable = printable && id[i] >= 0x20 && id[i] < 0x7F;
    if (printable)
        return "'" + std::string(reinterpret_cast<const char*>(id), 4) + "'";
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X%02X%02X%02X", id[0], id[1], id[2], id[3]);
    return text;
}

// Names the tags that are rejected, for the error message; any other value is shown as its hex
// tag.
std::string FormatTagName(uint16_t tag)
{
    switch (tag) {
    case FormatALaw:
        return "A-law";
    case FormatMuLaw:
        return "mu-law";
    case 0x0002:
        return "Microsoft ADPCM";
    case 0x0011:
        return "IMA ADPCM";
    case 0x0055:
        return "MPEG Layer III";
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "format tag 0x%04X", tag);
        return text;
    }
    }
}

}  // namespace

// Bytes per sample as read hands them out. 24-bit integer data is S32, so this is 4, not the 3
// stored in the file.
uint32_t WavInfo::bytesPerOutputSample() const
{
    switch (sampleType) {
    case WavSampleType::U8:
        return 1;
    case WavSampleType::S16:
        return 2;
    case WavSampleType::S32:
        return 4;
    case WavSampleType::F32:
        return 4;
    case WavSampleType::F64:
        return 8;
    }
    return 0;
}

WavReader::~WavReader()
{
    if (file_)
        std::fclose(file_);
}

bool WavReader::open(const std::string& path, std::string& error)
{
    uint64_t fileSize = 0;
    file_ = platform::OpenRegularFile(path, fileSize, error);
    if (!file_)
        return false;

    uint8_t header[12];
    if (std::fread(header, 1, 12, file_) != 12) {
        error = "not a WAV file (too short for a RIFF header)";
        return false;
    }
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        error = "not a WAV file (no RIFF/WAVE header)";
        return false;
    }

    // A writer streaming to a pipe cannot go back to fill in the sizes.
    const bool riffSizeUnknown = Le32(header + 4) == 0xFFFFFFFF;
    bool haveFormat = false;
    uint16_t formatTag = 0;
    uint16_t validBits = 0;
    // Tracks the file offset by hand, header and chunk headers included, so dataOffset is known
    // without asking the stream.
    uint64_t position = 12;
    while (true) {
        uint8_t chunk[8];
        if (std::fread(chunk, 1, 8, file_) != 8) {
            error = haveFormat ? "truncated: no data chunk" : "truncated: no fmt chunk";
            return false;
        }
        position += 8;
        const uint32_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (haveFormat) {
                error = "two fmt chunks (which one describes the data is unclear)";
                return false;
            }
            // Under 16 bytes the basic fields are missing; the 1024-byte cap bounds the buffer
            // that a corrupt size could ask for.
            if (size < 16 || size > 1024) {
                error = "bad fmt chunk size " + std::to_string(size);
                return false;
            }
            std::vector<uint8_t> fmt(size);
            if (std::fread(fmt.data(), 1, size, file_) != size) {
                error = "truncated fmt chunk";
                return false;
            }
            // Basic fields: tag at 0, channels at 2, rate at 4, block align at 12, bits at 14.
            // Bytes 8 to 11 are not read.
            formatTag = Le16(&fmt[0]);
            info_.channels = Le16(&fmt[2]);
            info_.sampleRate = Le32(&fmt[4]);
            info_.blockAlign = Le16(&fmt[12]);
            info_.bitsPerSample = Le16(&fmt[14]);
            validBits = uint16_t(info_.bitsPerSample);
            if (formatTag == FormatExtensible) {
                // The extensible form needs 40 bytes and an extension size of at least 22 to hold
                // the valid bits, the channel mask and the 16-byte subformat.
                if (size < 40 || Le16(&fmt[16]) < 22) {
                    error = "bad WAVE_FORMAT_EXTENSIBLE fmt chunk";
                    return false;
                }
                validBits = Le16(&fmt[18]);
                info_.channelMask = Le32(&fmt[20]);
                const uint8_t* guid = &fmt[24];
                if (std::memcmp(guid + 2, SubtypeTail, sizeof SubtypeTail) != 0) {
                    error = "unsupported encoding: unknown WAVE_FORMAT_EXTENSIBLE subformat";
                    return false;
                }
                // The subformat's first two bytes replace the tag, so extensible PCM or float goes
                // through the same checks below as the plain form.
                formatTag = Le16(guid);
            }
            haveFormat = true;
            // Chunks are padded to even length; the pad byte is skipped here and also counted in
            // position.
            if (size & 1)
                std::fseek(file_, 1, SEEK_CUR);
            position += size + (size & 1);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error = "data chunk before fmt chunk";
                return false;
            }
            // position is now the first data byte, which is where read starts.
            info_.dataOffset = position;
            info_.dataBytes = size;
            // Streamed through a pipe: the data runs to the end of the file.
            if (size == 0xFFFFFFFF || (size == 0 && riffSizeUnknown))
                info_.dataBytes = fileSize - position;
            break;
        } else {
            uint64_t skip = uint64_t(size) + (size & 1);
            // Some writers leave out the pad byte of an odd-sized last chunk.
            if (position + skip == fileSize + 1)
                skip = size;
            // Checked before seeking, so an oversized chunk is reported by its id instead of
            // failing later on a short read.
            if (position + skip > fileSize) {
                error = "truncated chunk " + ChunkIdText(chunk);
                return false;
            }
            if (!platform::SeekFile(file_, int64_t(skip), SEEK_CUR)) {
                error = std::strerror(errno);
                return false;
            }
            position += skip;
        }
    }

    // Tags that are still neither PCM nor float, such as A-law, are named in the message by
    // FormatTagName.
    if (formatTag != FormatPcm && formatTag != FormatFloat) {
        error =
            "unsupported encoding: " + FormatTagName(formatTag) + " (only integer and float PCM)";
        return false;
    }
    if (info_.channels == 0) {
        error = "bad fmt chunk: no channels";
        return false;
    }
    if (info_.channels > MaxWavChannels) {
        error = "unsupported: " + std::to_string(info_.channels) + " channels (at most " +
                std::to_string(MaxWavChannels) + ")";
        return false;
    }
    if (info_.sampleRate == 0 || info_.sampleRate > 768000) {
        error = "unsupported sample rate " + std::to_string(info_.sampleRate);
        return false;
    }
    info_.isFloat = formatTag == FormatFloat;
    const uint32_t bits = info_.bitsPerSample;
    if (info_.isFloat) {
        if (bits == 32)
            info_.sampleType = WavSampleType::F32;
        else if (bits == 64)
            info_.sampleType = WavSampleType::F64;
        else {
            error = "unsupported encoding: " + std::to_string(bits) + "-bit float";
            return false;
        }
    } else {
        // 8-bit integer samples are unsigned and 16-bit are signed. 24-bit and 32-bit both become
        // S32, and read widens the 24-bit kind.
        if (bits == 8)
            info_.sampleType = WavSampleType::U8;
        else if (bits == 16)
            info_.sampleType = WavSampleType::S16;
        else if (bits == 24 || bits == 32)
            info_.sampleType = WavSampleType::S32;
        else {
            error = "unsupported encoding: " + std::to_string(bits) + "-bit integer";
            return false;
        }
    }
    // Only an extensible header can make validBits differ from bits; zero, or more than the
    // container holds, is refused.
    if (validBits == 0 || validBits > bits) {
        error = "bad fmt chunk: " + std::to_string(validBits) + " valid bits in " +
                std::to_string(bits) + "-bit samples";
        return false;
    }
    // Samples must be packed with no padding: 2 channels of 24 bits need a block align of 6.
    if (info_.blockAlign != info_.channels * (bits / 8)) {
        error = "bad fmt chunk: block align " + std::to_string(info_.blockAlign) + " for " +
                std::to_string(info_.channels) + " channels of " + std::to_string(bits) + " bits";
        return false;
    }
    if (info_.dataOffset + info_.dataBytes > fileSize) {
        error = "truncated: the data chunk holds " + std::to_string(info_.dataBytes) +
                " bytes but the file ends after " + std::to_string(fileSize - info_.dataOffset);
        return false;
    }
    // A trailing partial frame is dropped: 1,000,001 data bytes at a block align of 4 give 250,000
    // frames.
    info_.frames = info_.dataBytes / info_.blockAlign;
    return true;
}

bool WavReader::read(size_t maxFrames, std::vector<uint8_t>& out, size_t& frames,
                     std::string& error)
{
    frames = 0;
    // Never more than what remains, so a read at the end returns true with no frames and an empty
    // out.
    const uint64_t left = info_.frames - framesRead_;
    const size_t want = size_t(std::min<uint64_t>(left, maxFrames));
    const size_t samples = want * info_.channels;
    out.resize(samples * info_.bytesPerOutputSample());
    if (want == 0)
        return true;

    const bool widen24 = info_.sampleType == WavSampleType::S32 && info_.bitsPerSample == 24;
    uint8_t* target = out.data();
    if (widen24) {
        // Packed 3-byte samples are read into raw_ at their file size, then expanded into the
        // 4-byte samples of out.
        raw_.resize(want * info_.blockAlign);
        target = raw_.data();
    }
    const size_t bytes = want * info_.blockAlign;
    if (std::fread(target, 1, bytes, file_) != bytes) {
        error = std::ferror(file_) ? std::strerror(errno) : "unexpected end of file";
        return false;
    }
    if (widen24) {
        // Little-endian 24-bit into the top of a 32-bit sample.
        for (size_t i = 0; i < samples; ++i) {
            const uint8_t* s = &raw_[i * 3];
            const uint32_t v =
                (uint32_t(s[0]) << 8) | (uint32_t(s[1]) << 16) | (uint32_t(s[2]) << 24);
            std::memcpy(&out[i * 4], &v, 4);
        }
    }
    // Counted only after a full read, so a failed read leaves framesRead_ unchanged.
    framesRead_ += want;
    frames = want;
    return true;
}

bool WavReader::rewind(std::string& error)
{
    // Returns to the first data byte recorded by open, so the next read starts from the first
    // frame again.
    if (!platform::SeekFile(file_, int64_t(info_.dataOffset), SEEK_SET)) {
        error = std::strerror(errno);
        return false;
    }
    framesRead_ = 0;
    return true;
}

}  // namespace riplhost
