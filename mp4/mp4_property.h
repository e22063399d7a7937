// Typed box fields. Every box keeps its fields as named properties in file order;
// reading and writing walk them in that order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mp4_bytes.h"

class MP4InputFile;

enum class MP4PropertyType { Integer, Bytes, String, Table };

class MP4Property {
public:
    MP4Property(const char* name, bool readOnly) : name_(name), readOnly_(readOnly) { }
    virtual ~MP4Property() = default;

    const std::string& Name() const { return name_; }
    bool IsReadOnly() const { return readOnly_; }
    virtual MP4PropertyType Type() const = 0;
    virtual void Read(MP4ByteReader& reader) = 0;
    virtual void Write(MP4ByteWriter& writer) const = 0;

private:
    std::string name_;
    bool readOnly_;
};

// An unsigned integer of 1, 2, 3, 4 or 8 bytes.
class MP4IntegerProperty : public MP4Property {
public:
    MP4IntegerProperty(const char* name, unsigned bytes, uint64_t value = 0, bool readOnly = false);
    MP4PropertyType Type() const override { return MP4PropertyType::Integer; }
    unsigned Bytes() const { return bytes_; }
    uint64_t Value() const { return value_; }
    void SetValue(uint64_t value);
    void Read(MP4ByteReader& reader) override;
    void Write(MP4ByteWriter& writer) const override;

private:
    unsigned bytes_;
    uint64_t value_;
};

// A byte string. Fixed: always its set length. Rest of box: reading takes
// whatever is left of the box. Otherwise reading takes its current length.
class MP4BytesProperty : public MP4Property {
public:
    enum class Sizing { Fixed, Current, RestOfBox };
    MP4BytesProperty(const char* name, size_t length, Sizing sizing, bool readOnly = false);
    MP4PropertyType Type() const override { return MP4PropertyType::Bytes; }
    const std::vector<uint8_t>& Value() const { return value_; }
    void SetValue(const uint8_t* data, size_t length);
    void SetValue(std::vector<uint8_t> value);
    // Sets the length that the next read takes (Current sizing).
    void SetReadLength(size_t length) { value_.assign(length, 0); }
    void Read(MP4ByteReader& reader) override;
    void Write(MP4ByteWriter& writer) const override;

private:
    Sizing sizing_;
    std::vector<uint8_t> value_;
};

// A zero-terminated text.
class MP4StringProperty : public MP4Property {
public:
    explicit MP4StringProperty(const char* name, bool readOnly = false)
        : MP4Property(name, readOnly)
    {
    }
    MP4PropertyType Type() const override { return MP4PropertyType::String; }
    const std::string& Value() const { return value_; }
    void SetValue(std::string value) { value_ = std::move(value); }
    void Read(MP4ByteReader& reader) override;
    void Write(MP4ByteWriter& writer) const override;

private:
    std::string value_;
};

// A sample table: rows of `columns` unsigned integers of `bytes` each, whose row
// count is held by an integer property read before it. Reading checks the count
// against the bytes the box has before it allocates anything.
class MP4TableProperty : public MP4Property {
public:
    MP4TableProperty(const char* name, MP4IntegerProperty* count, unsigned columns, unsigned bytes);
    MP4PropertyType Type() const override { return MP4PropertyType::Table; }
    size_t Rows() const;
    uint64_t Cell(size_t row, unsigned column) const;
    void SetCell(size_t row, unsigned column, uint64_t value);
    // Replaces the rows (row-major cells) and keeps the count property in step.
    void SetCells(const std::vector<uint64_t>& cells);
    void SetCells(std::vector<uint32_t> cells);
    // Cells that all fit 16 bits (a track's sample sizes) are kept in 16.
    void SetCells(std::vector<uint16_t> cells);
    // Leaves the rows in the file: `rows` rows from `offset` of `file`, read
    // through a small window when asked for. Such a table cannot be changed.
    void Defer(MP4InputFile* file, uint64_t offset, uint64_t rows);
    void Read(MP4ByteReader& reader) override;
    void Write(MP4ByteWriter& writer) const override;

private:
    MP4IntegerProperty* count_;
    unsigned columns_;
    unsigned bytes_;
    enum class Storage { Short, Narrow, Wide, Deferred };
    void Clear();
    Storage storage_;
    // 32-bit tables hold their cells in 32 bits (or 16): the size table is the
    // one that grows with the media.
    std::vector<uint16_t> short_;
    std::vector<uint32_t> narrow_;
    std::vector<uint64_t> wide_;
    MP4InputFile* file_ = nullptr;
    uint64_t fileOffset_ = 0;
    uint64_t deferredRows_ = 0;
    mutable std::vector<uint8_t> window_;
    mutable uint64_t windowStart_ = 0;
};
