/*
 * Implements the typed box fields: each property reads its own bytes from an MP4ByteReader and
 * writes them back to an MP4ByteWriter, and a box walks its properties in file order. The table
 * property carries most of the logic. It keeps its cells in 16-, 32- or 64-bit vectors, or leaves
 * them in the input file, and widens its storage as values grow. It borrows a pointer to the box's
 * count integer, which must be read before the table and is reset whenever the table's rows are
 * replaced.
 */
#include "mp4_property.h"

#include <algorithm>
#include <cstring>

#include "mp4_error.h"
#include "mp4_file_io.h"

MP4IntegerProperty::MP4IntegerProperty(const char* name, unsigned bytes, uint64_t value,
                                       bool readOnly)
    : MP4Property(name, readOnly), bytes_(bytes), value_(0)
{
    // Goes through SetValue so that a starting value wider than the field is cut down to the field
    // width, just as a later value would be.
    SetValue(value);
}

void MP4IntegerProperty::SetValue(uint64_t value)
{
    // Keeps only the low 8*bytes bits. Widths of 8 bytes or more are split off because shifting a
    // 64-bit one by 64 is undefined. Example: with 2 bytes, 0x12345 becomes 0x2345.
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

MP4BytesProperty::MP4BytesProperty(const char* name, size_t length, Sizing sizing, bool readOnly)
    : MP4Property(name, readOnly), sizing_(sizing), value_(length, 0)
{
}

void MP4BytesProperty::SetValue(const uint8_t* data, size_t length)
{
    // Only Fixed properties refuse a new length. For Current sizing, the length set here is also
    // the length the next Read takes.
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
    // RestOfBox takes everything left in the box, so it only works as the box's last field. The
    // other sizings take exactly the current length.
    size_t length = sizing_ == Sizing::RestOfBox ? reader.Remaining() : value_.size();
    value_ = reader.ReadVector(length);
}

void MP4BytesProperty::Write(MP4ByteWriter& writer) const
{
    writer.PutBytes(value_);
}

void MP4StringProperty::Read(MP4ByteReader& reader)
{
    const uint8_t* start = reader.Current();
    // The search is bounded by what is left of the box, so a text with no zero inside the box is
    // refused instead of read past the box's end.
    const void* zero = std::memchr(start, 0, reader.Remaining());
    if (!zero)
        MP4Throw("MP4StringProperty::Read", "text %s has no terminator", Name().c_str());
    size_t length = static_cast<const uint8_t*>(zero) - start;
    value_.assign(reinterpret_cast<const char*>(start), length);
    // Skips the terminator as well, so the next field starts right after it.
    reader.Skip(length + 1);
}

void MP4StringProperty::Write(MP4ByteWriter& writer) const
{
    writer.PutBytes(reinterpret_cast<const uint8_t*>(value_.data()), value_.size());
    writer.PutUInt(0, 1);
}

// An 8-byte table starts as Wide and any other width as Narrow. Either way it has no rows until
// Read, SetCells or Defer fills it.
MP4TableProperty::MP4TableProperty(const char* name, MP4IntegerProperty* count, unsigned columns,
                                   unsigned bytes)
    : MP4Property(name, false),
      count_(count),
      columns_(columns),
      bytes_(bytes),
      storage_(bytes == 8 ? Storage::Wide : Storage::Narrow)
{
}

void MP4TableProperty::Clear()
{
    // Swapping with empty vectors releases their memory, which clear() would keep. Callers set
    // storage_ themselves afterwards, because Clear leaves it unchanged.
    std::vector<uint16_t>().swap(short_);
    std::vector<uint32_t>().swap(narrow_);
    std::vector<uint64_t>().swap(wide_);
    std::vector<uint8_t>().swap(window_);
    file_ = nullptr;
    deferredRows_ = 0;
}

size_t MP4TableProperty::Rows() const
{
    switch (storage_) {
    case Storage::Short:
        // The row count is derived from the cell count, since cells are stored row-major with
        // columns_ per row.
        return short_.size() / columns_;
    case Storage::Narrow:
        return narrow_.size() / columns_;
    case Storage::Wide:
        return wide_.size() / columns_;
    case Storage::Deferred:
        break;
    }
    // A deferred table holds no cells in memory, so its row count is the one given to Defer.
    return static_cast<size_t>(deferredRows_);
}

uint64_t MP4TableProperty::Cell(size_t row, unsigned column) const
{
    // Row-major: in a 2-column table, cell (3, 1) is index 7.
    size_t index = row * columns_ + column;
    switch (storage_) {
    case Storage::Short:
        // at() throws std::out_of_range for an index past the stored cells.
        return short_.at(index);
    case Storage::Narrow:
        return narrow_.at(index);
    case Storage::Wide:
        return wide_.at(index);
    case Storage::Deferred:
        break;
    }
    if (row >= deferredRows_)
        MP4Throw("MP4TableProperty::Cell", "row %zu of table %s does not exist", row,
                 Name().c_str());
    // The cell's byte position inside the table data in the file.
    uint64_t at = uint64_t(index) * bytes_;
    // The file is read again only when the cell does not lie wholly inside the current window.
    if (window_.empty() || at < windowStart_ || at + bytes_ > windowStart_ + window_.size()) {
        constexpr uint64_t ReadWindowBytes = 64 * 1024;
        uint64_t total = deferredRows_ * columns_ * bytes_;
        // Windows start on 64 KiB boundaries and stop at the table's end. Example: 4-byte cells,
        // index 20000, table of 100000 bytes. Then at = 80000, the window starts at 65536 and
        // holds 34464 bytes.
        windowStart_ = at - at % ReadWindowBytes;
        window_.resize(static_cast<size_t>(std::min(ReadWindowBytes, total - windowStart_)));
        file_->ReadAt(fileOffset_ + windowStart_, window_.data(), window_.size());
    }
    uint64_t value = 0;
    for (unsigned i = 0; i < bytes_; ++i)
        value = (value << 8) | window_[static_cast<size_t>(at - windowStart_) + i];
    return value;
}

void MP4TableProperty::SetCell(size_t row, unsigned column, uint64_t value)
{
    size_t index = row * columns_ + column;
    // Widening happens before the store and can go through two steps. A Short table given a value
    // above 32 bits becomes Narrow here and then Wide below.
    if (storage_ == Storage::Short && value > UINT16_MAX) {
        narrow_.assign(short_.begin(), short_.end());
        std::vector<uint16_t>().swap(short_);
        storage_ = Storage::Narrow;
    }
    if (storage_ == Storage::Narrow && value > UINT32_MAX) {
        // A chunk offset moved past 4 GiB: kept whole so that the caller sees it
        // and gives the track a 'co64'.
        wide_.assign(narrow_.begin(), narrow_.end());
        std::vector<uint32_t>().swap(narrow_);
        storage_ = Storage::Wide;
    }
    switch (storage_) {
    case Storage::Short:
        short_.at(index) = static_cast<uint16_t>(value);
        break;
    case Storage::Narrow:
        narrow_.at(index) = static_cast<uint32_t>(value);
        break;
    case Storage::Wide:
        wide_.at(index) = value;
        break;
    case Storage::Deferred:
        // A deferred table points into the input file and has no cells in memory to change.
        MP4Throw("MP4TableProperty::SetCell", "table %s is left in the file", Name().c_str());
    }
}

void MP4TableProperty::SetCells(const std::vector<uint64_t>& cells)
{
    // The storage is chosen from the field width, not from the values. A 4-byte table always goes
    // to Narrow, even when every value is small.
    Clear();
    if (bytes_ == 8) {
        storage_ = Storage::Wide;
        wide_ = cells;
    } else {
        storage_ = Storage::Narrow;
        narrow_.assign(cells.begin(), cells.end());
    }
    // Keeps the count property equal to the new row count. count_ must therefore be non-null.
    count_->SetValue(Rows());
}

void MP4TableProperty::SetCells(std::vector<uint32_t> cells)
{
    Clear();
    if (bytes_ == 8) {
        storage_ = Storage::Wide;
        wide_.assign(cells.begin(), cells.end());
    } else {
        storage_ = Storage::Narrow;
        narrow_ = std::move(cells);
    }
    count_->SetValue(Rows());
}

void MP4TableProperty::SetCells(std::vector<uint16_t> cells)
{
    Clear();
    if (bytes_ == 8) {
        storage_ = Storage::Wide;
        wide_.assign(cells.begin(), cells.end());
    } else {
        // Only non-8-byte tables keep 16-bit cells. An 8-byte table stores them widened.
        storage_ = Storage::Short;
        short_ = std::move(cells);
    }
    count_->SetValue(Rows());
}

void MP4TableProperty::Defer(MP4InputFile* file, uint64_t offset, uint64_t rows)
{
    Clear();
    storage_ = Storage::Deferred;
    file_ = file;
    fileOffset_ = offset;
    deferredRows_ = rows;
    // The count is set here so that the box writes the deferred row count, even though no cells
    // were read.
    count_->SetValue(rows);
}

void MP4TableProperty::Read(MP4ByteReader& reader)
{
    uint64_t rows = count_->Value();
    uint64_t rowBytes = uint64_t(columns_) * bytes_;
    // Compares by division so that rows * rowBytes cannot overflow. Example: 100 bytes left and 2
    // columns of 4 bytes allow at most 12 rows, so a count of 13 throws before anything is
    // allocated.
    if (rows > reader.Remaining() / rowBytes)
        MP4Throw("MP4TableProperty::Read", "table %s claims %llu rows, the box holds %zu bytes",
                 Name().c_str(), static_cast<unsigned long long>(rows), reader.Remaining());
    Clear();
    size_t cells = static_cast<size_t>(rows * columns_);
    if (bytes_ == 8) {
        storage_ = Storage::Wide;
        wide_.resize(cells);
        for (auto& cell : wide_)
            cell = reader.ReadUInt(8);
    } else {
        // Every width below 8 bytes is read into 32-bit cells. Short storage only comes from
        // SetCells.
        storage_ = Storage::Narrow;
        narrow_.resize(cells);
        for (auto& cell : narrow_)
            cell = static_cast<uint32_t>(reader.ReadUInt(bytes_));
    }
}

void MP4TableProperty::Write(MP4ByteWriter& writer) const
{
    // A counting writer only needs the size. No cell is converted and a deferred table reads
    // nothing from the file.
    if (writer.IsCounting()) {
        writer.PutBytes(nullptr, Rows() * columns_ * bytes_);
        return;
    }
    // Copies the bytes straight through in blocks of at most 64 KiB, instead of going through the
    // Cell window one value at a time.
    if (storage_ == Storage::Deferred) {
        // The rows as they stand in the file, block by block.
        std::vector<uint8_t> block;
        uint64_t total = deferredRows_ * columns_ * bytes_;
        for (uint64_t done = 0; done < total;) {
            block.resize(static_cast<size_t>(std::min<uint64_t>(total - done, 64 * 1024)));
            file_->ReadAt(fileOffset_ + done, block.data(), block.size());
            writer.PutBytes(block);
            done += block.size();
        }
        return;
    }
    // Each cell is written at the table's field width, whatever width it is stored in.
    size_t cells = Rows() * columns_;
    for (size_t i = 0; i < cells; ++i)
        writer.PutUInt(Cell(i / columns_, static_cast<unsigned>(i % columns_)), bytes_);
}
