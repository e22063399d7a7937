#include "mp4_property.h"

#include <cstring>

#include "mp4_error.h"

MP4IntegerProperty::MP4IntegerProperty(const char* name, unsigned bytes, uint64_t value,
                                       bool readOnly)
    : MP4Property(name, readOnly), bytes_(bytes), value_(0)
{
    SetValue(value);
}

void MP4IntegerProperty::SetValue(uint64_t value)
{
    value_ = bytes_ >= 8 ? value : value & ((uint64_t(1) << (8 * bytes_)) - 1);
}

void MP4IntegerProperty::Read(MP4ByteReader& reader)
{
    value_ = reader.ReadUInt(bytes_);
}

void MP4IntegerProperty::Write(MP4ByteWriter& writer) const
{
    writer.PutUInt(value_, bytes_);
}

void MP4IntegerProperty::Dump(FILE* out, int indent) const
{
    std::fprintf(out, "%*s%s = %llu (0x%llx)\n", indent, "", Name().c_str(),
                 static_cast<unsigned long long>(value_), static_cast<unsigned long long>(value_));
}

MP4BytesProperty::MP4BytesProperty(const char* name, size_t length, Sizing sizing, bool readOnly)
    : MP4Property(name, readOnly), sizing_(sizing), value_(length, 0)
{
}

void MP4BytesProperty::SetValue(const uint8_t* data, size_t length)
{
    if (sizing_ == Sizing::Fixed && length != value_.size())
        MP4Throw("MP4BytesProperty::SetValue", "property %s takes exactly %zu bytes, not %zu",
                 Name().c_str(), value_.size(), length);
    value_.assign(data, data + length);
}

void MP4BytesProperty::SetValue(std::vector<uint8_t> value)
{
    if (sizing_ == Sizing::Fixed && value.size() != value_.size())
        MP4Throw("MP4BytesProperty::SetValue", "property %s takes exactly %zu bytes, not %zu",
                 Name().c_str(), value_.size(), value.size());
    value_ = std::move(value);
}

void MP4BytesProperty::Read(MP4ByteReader& reader)
{
    size_t length = sizing_ == Sizing::RestOfBox ? reader.Remaining() : value_.size();
    value_ = reader.ReadVector(length);
}

void MP4BytesProperty::Write(MP4ByteWriter& writer) const
{
    writer.PutBytes(value_);
}

void MP4BytesProperty::Dump(FILE* out, int indent) const
{
    std::fprintf(out, "%*s%s = <%zu bytes>", indent, "", Name().c_str(), value_.size());
    for (size_t i = 0; i < value_.size() && i < 16; ++i)
        std::fprintf(out, " %02x", value_[i]);
    std::fprintf(out, "%s\n", value_.size() > 16 ? " ..." : "");
}

void MP4StringProperty::Read(MP4ByteReader& reader)
{
    const uint8_t* start = reader.Current();
    const void* zero = std::memchr(start, 0, reader.Remaining());
    if (!zero)
        MP4Throw("MP4StringProperty::Read", "text %s has no terminator", Name().c_str());
    size_t length = static_cast<const uint8_t*>(zero) - start;
    value_.assign(reinterpret_cast<const char*>(start), length);
    reader.Skip(length + 1);
}

void MP4StringProperty::Write(MP4ByteWriter& writer) const
{
    writer.PutBytes(reinterpret_cast<const uint8_t*>(value_.data()), value_.size());
    writer.PutUInt(0, 1);
}

void MP4StringProperty::Dump(FILE* out, int indent) const
{
    std::fprintf(out, "%*s%s = \"%s\"\n", indent, "", Name().c_str(), value_.c_str());
}

MP4TableProperty::MP4TableProperty(const char* name, MP4IntegerProperty* count, unsigned columns,
                                   unsigned bytes)
    : MP4Property(name, false), count_(count), columns_(columns), bytes_(bytes)
{
}

void MP4TableProperty::SetCells(std::vector<uint64_t> cells)
{
    cells_ = std::move(cells);
    count_->SetValue(Rows());
}

void MP4TableProperty::Read(MP4ByteReader& reader)
{
    uint64_t rows = count_->Value();
    uint64_t rowBytes = uint64_t(columns_) * bytes_;
    if (rows > reader.Remaining() / rowBytes)
        MP4Throw("MP4TableProperty::Read", "table %s claims %llu rows, the box holds %zu bytes",
                 Name().c_str(), static_cast<unsigned long long>(rows), reader.Remaining());
    cells_.resize(rows * columns_);
    for (auto& cell : cells_)
        cell = reader.ReadUInt(bytes_);
}

void MP4TableProperty::Write(MP4ByteWriter& writer) const
{
    for (uint64_t cell : cells_)
        writer.PutUInt(cell, bytes_);
}

void MP4TableProperty::Dump(FILE* out, int indent) const
{
    std::fprintf(out, "%*s%s = <%zu rows>\n", indent, "", Name().c_str(), Rows());
}
