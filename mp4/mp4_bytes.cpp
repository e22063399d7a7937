#include "mp4_bytes.h"

#include <cstdio>
#include <cstring>

#include "mp4_error.h"

void MP4ByteReader::Need(size_t count) const
{
    if (count > end_ - pos_)
        MP4Throw("MP4ByteReader", "read of %zu bytes past the end of the box (%zu left)", count,
                 end_ - pos_);
}

uint64_t MP4ByteReader::ReadUInt(unsigned bytes)
{
    Need(bytes);
    uint64_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value = (value << 8) | data_[pos_ + i];
    pos_ += bytes;
    return value;
}

void MP4ByteReader::ReadBytes(uint8_t* out, size_t count)
{
    Need(count);
    if (count)
        std::memcpy(out, data_ + pos_, count);
    pos_ += count;
}

std::vector<uint8_t> MP4ByteReader::ReadVector(size_t count)
{
    Need(count);
    std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + count);
    pos_ += count;
    return out;
}

void MP4ByteReader::Skip(size_t count)
{
    Need(count);
    pos_ += count;
}

MP4ByteReader MP4ByteReader::Sub(size_t count)
{
    Need(count);
    MP4ByteReader sub(data_ + pos_, count);
    pos_ += count;
    return sub;
}

void MP4ByteWriter::PutUInt(uint64_t value, unsigned bytes)
{
    for (unsigned i = bytes; i-- > 0;)
        buf_.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void MP4ByteWriter::PutBytes(const uint8_t* data, size_t count)
{
    if (count)
        buf_.insert(buf_.end(), data, data + count);
}

void MP4ByteWriter::PatchUInt(size_t at, uint64_t value, unsigned bytes)
{
    for (unsigned i = 0; i < bytes; ++i)
        buf_.at(at + i) = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

uint32_t MP4ReadBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint64_t MP4ReadBE64(const uint8_t* p)
{
    return (uint64_t(MP4ReadBE32(p)) << 32) | MP4ReadBE32(p + 4);
}

void MP4WriteBE32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void MP4WriteBE64(uint8_t* p, uint64_t value)
{
    MP4WriteBE32(p, static_cast<uint32_t>(value >> 32));
    MP4WriteBE32(p + 4, static_cast<uint32_t>(value));
}

std::string MP4TypeText(const char* type)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        unsigned char c = static_cast<unsigned char>(type[i]);
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}
