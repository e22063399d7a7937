/*
 * Implements bounds-checked big-endian reads over a fixed memory span, and a writer with three
 * modes. The writer can buffer everything in memory, stream to an output file through a 256 KiB
 * window, or only count bytes. A read that would pass end_ throws an MP4Error, so a malformed box
 * never reads beyond its payload. The writer's Position is the flushed bytes plus the buffered
 * ones, and PatchUInt uses such offsets to fill in sizes later, either in the buffer or in the
 * file.
 */
#include "mp4_bytes.h"

#include <cstdio>
#include <cstring>

#include "mp4_error.h"
#include "mp4_file_io.h"

void MP4ByteReader::Need(size_t count) const
{
    // The test is written as count > end_ - pos_ rather than pos_ + count > end_, so a huge count
    // cannot wrap around and slip past.
    if (count > end_ - pos_)
        MP4Throw("MP4ByteReader", "read of %zu bytes past the end of the box (%zu left)", count,
                 end_ - pos_);
}

uint64_t MP4ByteReader::ReadUInt(unsigned bytes)
{
    Need(bytes);
    uint64_t value = 0;
    // The most significant byte comes first: the bytes 0x01 0x02 read with bytes = 2 give 0x0102.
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
    // The sub-reader counts its own positions from 0 and cannot read past count, while this reader
    // moves past the whole span.
    MP4ByteReader sub(data_ + pos_, count);
    pos_ += count;
    return sub;
}

namespace {
constexpr size_t WriterWindow = 256 * 1024;
}

MP4ByteWriter::MP4ByteWriter(MP4OutputFile* sink) : sink_(sink), sinkBase_(sink->Position()) { }

MP4ByteWriter MP4ByteWriter::Counting()
{
    MP4ByteWriter writer;
    writer.counting_ = true;
    return writer;
}

void MP4ByteWriter::PutUInt(uint64_t value, unsigned bytes)
{
    uint8_t out[8];
    for (unsigned i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    PutBytes(out, bytes);
}

void MP4ByteWriter::PutBytes(const uint8_t* data, size_t count)
{
    // A counting writer only adds to flushed_. Position still reports the total, and nothing is
    // stored.
    if (counting_) {
        flushed_ += count;
        return;
    }
    if (count)
        buf_.insert(buf_.end(), data, data + count);
    // Writers with no sink keep every byte. Streaming writers send the buffer to the file once it
    // reaches the window.
    if (sink_ && buf_.size() >= WriterWindow)
        Flush();
}

void MP4ByteWriter::Flush()
{
    if (!sink_ || buf_.empty())
        return;
    sink_->Write(buf_.data(), buf_.size());
    flushed_ += buf_.size();
    buf_.clear();
}

void MP4ByteWriter::PatchUInt(size_t at, uint64_t value, unsigned bytes)
{
    if (counting_)
        return;
    uint8_t out[8];
    for (unsigned i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    // An offset at or past flushed_ is still in the buffer. For example, with flushed_ at 262144
    // and at = 262150, the bytes go to buf_[6].
    if (at >= flushed_) {
        size_t local = static_cast<size_t>(at - flushed_);
        if (local + bytes > buf_.size())
            MP4Throw("MP4ByteWriter::PatchUInt", "patch past the written bytes");
        std::memcpy(buf_.data() + local, out, bytes);
        return;
    }
    // A field that straddles the flushed boundary is flushed first, so the whole field is in the
    // file. It is then written at sinkBase_ + at, because offsets count from where the writer
    // started in the file.
    if (at + bytes > flushed_)
        Flush();
    sink_->WriteAt(sinkBase_ + at, out, bytes);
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
    // Always produces four characters' worth of text: for example, byte 0xA9 becomes the four
    // characters \xA9.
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
