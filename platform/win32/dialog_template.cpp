/*
 * Parses an extended dialog template from raw resource bytes into DialogTemplate. A private
 * cursor, TemplateReader, reads little-endian words, texts and fields, each first checking that
 * enough bytes remain and moving its offset only on success. ParseDialogTemplate reads the header,
 * the optional font block, then each item after aligning to a four-byte offset, and gives up at
 * the first read that fails.
 */
#include "win32/dialog_template.h"

#include "win32/win32.h"

namespace win32layer {
namespace {

class TemplateReader {
public:
    TemplateReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) { }

    bool Word(uint16_t& value)
    {
        // offset_ never exceeds size_, so size_ - offset_ cannot wrap.
        if (size_ - offset_ < 2)
            return false;
        // Low byte first: bytes 0x34, 0x12 give 0x1234.
        value = static_cast<uint16_t>(bytes_[offset_] | (bytes_[offset_ + 1] << 8));
        offset_ += 2;
        return true;
    }
    bool Short(int16_t& value)
    {
        uint16_t word;
        if (!Word(word))
            return false;
        value = static_cast<int16_t>(word);
        return true;
    }
    bool Dword(uint32_t& value)
    {
        uint16_t low, high;
        if (!Word(low) || !Word(high))
            return false;
        // The first word read is the low half.
        value = low | (static_cast<uint32_t>(high) << 16);
        return true;
    }
    bool Byte(uint8_t& value)
    {
        if (size_ - offset_ < 1)
            return false;
        value = bytes_[offset_++];
        return true;
    }
    bool Text(std::u16string& text)
    {
        text.clear();
        uint16_t unit;
        while (true) {
            if (!Word(unit))
                return false;
            if (unit == 0)
                return true;
            // Every nonzero unit is kept as is; running out of bytes before the terminating zero
            // fails.
            text.push_back(static_cast<char16_t>(unit));
        }
    }
    // sz_Or_Ord: 0x0000 (nothing), 0xFFFF and an ordinal, or a text.
    bool Field(TemplateField& field)
    {
        field = TemplateField();
        if (size_ - offset_ < 2)
            return false;
        // The first word is peeked, not consumed: for a text it is the first character, or the
        // zero that ends an empty text, which Text then reads again.
        uint16_t first = static_cast<uint16_t>(bytes_[offset_] | (bytes_[offset_ + 1] << 8));
        if (first == 0xFFFF) {
            offset_ += 2;
            uint16_t ordinal;
            if (!Word(ordinal))
                return false;
            field.ordinal = ordinal;
            return true;
        }
        return Text(field.text);
    }
    bool Bytes(size_t count, std::vector<uint8_t>& out)
    {
        if (size_ - offset_ < count)
            return false;
        out.assign(bytes_ + offset_, bytes_ + offset_ + count);
        offset_ += count;
        return true;
    }
    // Items start on DWORD boundaries of the template.
    bool AlignToDword()
    {
        // Rounds up to a multiple of 4 counted from the template's start, not from the memory
        // address: offset 26 becomes 28, and 28 stays.
        size_t aligned = (offset_ + 3) & ~static_cast<size_t>(3);
        if (aligned > size_)
            return false;
        offset_ = aligned;
        return true;
    }
    size_t Offset() const { return offset_; }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t offset_ = 0;
};

}  // namespace

bool ParseDialogTemplate(const uint8_t* bytes, size_t size, DialogTemplate& dialog)
{
    // Reset first so no values from a previous template remain.
    dialog = DialogTemplate();
    if (bytes == nullptr)
        return false;
    TemplateReader reader(bytes, size);
    uint16_t version, signature, itemCount;
    if (!reader.Word(version) || !reader.Word(signature) || version != 1 || signature != 0xFFFF)
        return false;
    if (!reader.Dword(dialog.helpId) || !reader.Dword(dialog.exStyle) ||
        !reader.Dword(dialog.style) || !reader.Word(itemCount) || !reader.Short(dialog.x) ||
        !reader.Short(dialog.y) || !reader.Short(dialog.cx) || !reader.Short(dialog.cy))
        return false;
    if (dialog.cx < 0 || dialog.cy < 0)
        return false;
    if (!reader.Field(dialog.menu) || !reader.Field(dialog.windowClass) ||
        !reader.Text(dialog.title))
        return false;
    // The font block is present only with DS_SETFONT in the style; CreateDialogParamA also picks
    // its dialog-unit scale from this flag.
    dialog.hasFont = (dialog.style & DS_SETFONT) != 0;
    if (dialog.hasFont) {
        if (!reader.Word(dialog.pointSize) || !reader.Word(dialog.weight) ||
            !reader.Byte(dialog.italic) || !reader.Byte(dialog.charset) ||
            !reader.Text(dialog.typeface))
            return false;
    }
    // Each item takes at least 24 bytes; a count the bytes cannot hold is refused early.
    if (size_t{itemCount} * 24 > size)
        return false;
    // The count check above bounds this allocation: 1000 items need more than 24000 bytes.
    dialog.items.resize(itemCount);
    for (DialogItemTemplate& item : dialog.items) {
        uint16_t extraCount;
        if (!reader.AlignToDword() || !reader.Dword(item.helpId) || !reader.Dword(item.exStyle) ||
            !reader.Dword(item.style) || !reader.Short(item.x) || !reader.Short(item.y) ||
            !reader.Short(item.cx) || !reader.Short(item.cy) || !reader.Dword(item.id) ||
            !reader.Field(item.windowClass) || !reader.Field(item.title) ||
            !reader.Word(extraCount) || !reader.Bytes(extraCount, item.creationData))
            return false;
        if (item.cx < 0 || item.cy < 0)
            return false;
    }
    size_t end = reader.Offset();
    // Up to three trailing bytes pass as padding: with the last item ending at 61, sizes 61 to 64
    // are accepted and 65 is not.
    return size - end < 4;
}

}  // namespace win32layer
