// Big-endian byte readers and writers over memory: boxes are parsed from and
// rendered into buffers, so every read is checked against the bytes at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class MP4ByteReader {
public:
    MP4ByteReader(const uint8_t* data, size_t size) : data_(data), end_(size) { }

    size_t Position() const { return pos_; }
    size_t Remaining() const { return end_ - pos_; }
    const uint8_t* Current() const { return data_ + pos_; }

    uint64_t ReadUInt(unsigned bytes);
    void ReadBytes(uint8_t* out, size_t count);
    std::vector<uint8_t> ReadVector(size_t count);
    void Skip(size_t count);
    // A reader over the next `count` bytes; this reader moves past them.
    MP4ByteReader Sub(size_t count);

private:
    void Need(size_t count) const;
    const uint8_t* data_;
    size_t end_;
    size_t pos_ = 0;
};

class MP4OutputFile;

// Renders boxes into memory, or streams them into a file (holding only a small
// window; sizes are patched in place), or only counts the bytes.
class MP4ByteWriter {
public:
    MP4ByteWriter() = default;
    // Streams to the file from its current position.
    explicit MP4ByteWriter(MP4OutputFile* sink);
    static MP4ByteWriter Counting();

    size_t Position() const { return static_cast<size_t>(flushed_ + buf_.size()); }
    void PutUInt(uint64_t value, unsigned bytes);
    void PutBytes(const uint8_t* data, size_t count);
    void PutBytes(const std::vector<uint8_t>& data) { PutBytes(data.data(), data.size()); }
    void PatchUInt(size_t at, uint64_t value, unsigned bytes);
    // Sends what is held to the file (streaming writers).
    void Flush();
    bool IsCounting() const { return counting_; }
    // The rendered bytes (in-memory writers only).
    const std::vector<uint8_t>& Buffer() const { return buf_; }

private:
    std::vector<uint8_t> buf_;
    MP4OutputFile* sink_ = nullptr;
    uint64_t sinkBase_ = 0;
    bool counting_ = false;
    uint64_t flushed_ = 0;
};

uint32_t MP4ReadBE32(const uint8_t* p);
uint64_t MP4ReadBE64(const uint8_t* p);
void MP4WriteBE32(uint8_t* p, uint32_t value);
void MP4WriteBE64(uint8_t* p, uint64_t value);
// A type code for messages: printable bytes as they are, others as \xNN.
std::string MP4TypeText(const char* type);
