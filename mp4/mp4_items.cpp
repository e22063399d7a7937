/*
 * Turns setter values into the bytes of 'data' boxes under moov.udta.meta.ilst, and creates, fills
 * or removes the item boxes there. Creating an item, through CreateMetadataItem or
 * AddFreeFormItem, also rewrites the 'meta' handler box to "mdir" with 'appl' in its reserved
 * field. SetItem renders the value before it checks write mode or touches the box tree, so a bad
 * value throws without changing the file.
 */
#include "mp4_items.h"

#include <algorithm>
#include <cstring>

#include "mp4_error.h"
#include "mp4_file.h"

namespace {

// Takes exactly four bytes, so a code needs no terminating zero after them.
std::string Code(const char* code)
{
    return std::string(code, 4);
}

MP4Atom* FindItemData(MP4File* file, const char* code)
{
    return file->Moov()->FindAtom("udta.meta.ilst." + Code(code) + ".data");
}

// The handler of 'meta': "mdir", then 'appl' and eight zero bytes.
void SetUpItemHandler(MP4File* file)
{
    MP4Atom* hdlr = file->Moov()->FindAtom("udta.meta.hdlr");
    if (!hdlr)
        MP4Throw("CreateMetadataItem", "'meta' without 'hdlr'");
    // Twelve bytes: the four letters, then eight zero bytes from value-initialisation.
    static const uint8_t reserved[12] = {'a', 'p', 'p', 'l'};
    hdlr->BytesProperty("handlerType")->SetValue(reinterpret_cast<const uint8_t*>("mdir"), 4);
    hdlr->BytesProperty("reserved2")->SetValue(reserved, sizeof reserved);
}

}  // namespace

bool CreateMetadataItem(MP4File* file, const char* code)
{
    file->CheckWriteMode("CreateMetadataItem");
    // The result of CreatePath is not used; the look-up that follows decides whether the call
    // succeeds.
    file->CreatePath(file->Moov(), "udta.meta.ilst." + Code(code) + ".data");
    MP4Atom* data = FindItemData(file, code);
    if (!data)
        return false;
    uint32_t flags = MP4ItemDataFlags(code);
    // Only non-zero flags are written; with 0 the box keeps the flags it already has.
    if (flags)
        data->IntegerProperty("flags")->SetValue(flags);
    SetUpItemHandler(file);
    return true;
}

std::vector<uint8_t> MP4RenderItemValue(const MP4ItemRow& row, const MP4ItemValue& value)
{
    // The low valueBytes bytes of a number, most significant first.
    auto bigEndian = [&](uint64_t number) {
        std::vector<uint8_t> bytes(row.valueBytes);
        // Fills from the last byte backwards, shifting 8 bits each step. For example, 258 with
        // valueBytes 2 gives 01 02; bits above valueBytes*8 are dropped.
        for (size_t i = bytes.size(); i-- > 0; number >>= 8)
            bytes[i] = static_cast<uint8_t>(number);
        return bytes;
    };
    switch (row.kind) {
    case MP4ItemKind::Text:
        if (!value.text)
            MP4Throw("SetMetadata", "no text");
        return std::vector<uint8_t>(value.text, value.text + std::strlen(value.text));
    case MP4ItemKind::IntegerPair: {
        std::vector<uint8_t> bytes(row.valueBytes);
        // Track 3 of 12 in 8 bytes renders as 00 00 00 03 00 0C 00 00; only the low 16 bits of
        // number and total are kept.
        const uint8_t pair[4] = {uint8_t(value.number >> 8), uint8_t(value.number),
                                 uint8_t(value.total >> 8), uint8_t(value.total)};
        std::copy(pair, pair + 4, bytes.begin() + 2);
        return bytes;
    }
    case MP4ItemKind::Flag:
        // Only the lowest bit counts, so 2 renders as 00 and 3 as 01.
        return bigEndian(value.number & 1);
    case MP4ItemKind::Genre:
    case MP4ItemKind::Integer:
        return bigEndian(value.number);
    case MP4ItemKind::Picture:
    case MP4ItemKind::FreeForm:
        // A zero length with null bytes gives an empty value.
        if (value.length && !value.bytes)
            MP4Throw("SetMetadata", "no bytes");
        return std::vector<uint8_t>(value.bytes, value.bytes + value.length);
    }
    // Reached only for a kind value that none of the cases above covers.
    MP4Throw("SetMetadata", "item '%s' of no known kind", MP4TypeText(row.code).c_str());
}

bool SetItem(MP4File* file, const char* code, const MP4ItemValue& value)
{
    const MP4ItemRow* row = MP4FindItem(code);
    if (!row)
        MP4Throw("SetMetadata", "no row for item '%s'", MP4TypeText(code).c_str());
    // Rendering comes first, so a null text or byte pointer throws before write mode is checked or
    // any box is created.
    std::vector<uint8_t> bytes = MP4RenderItemValue(*row, value);
    file->CheckWriteMode("SetMetadata");
    MP4Atom* data = FindItemData(file, code);
    if (!data) {
        if (!CreateMetadataItem(file, code))
            return false;
        data = FindItemData(file, code);
        if (!data)
            return false;
    }
    // Readers take a picture's format from the flags alone, so they follow the picture.
    if (row->kind == MP4ItemKind::Picture)
        data->IntegerProperty("flags")->SetValue(MP4PictureDataFlags(bytes.data(), bytes.size()));
    data->BytesProperty("metadata")->SetValue(std::move(bytes));
    return true;
}

void RemoveItem(MP4File* file, const char* code)
{
    MP4Atom* ilst = file->Moov()->FindAtom("udta.meta.ilst");
    // Loops until FindChild finds nothing, so every item box of the code is removed; without
    // 'ilst' nothing happens.
    while (MP4Atom* item = ilst ? ilst->FindChild(code) : nullptr)
        ilst->RemoveChild(item);
}

void AddFreeFormItem(MP4File* file, const char* name, const uint8_t* value, uint32_t size,
                     const char* owner)
{
    file->CheckWriteMode("SetMetadataFreeForm");
    if (!name || (size && !value))
        MP4Throw("SetMetadataFreeForm", "no name or value");
    MP4Atom* ilst = file->CreatePath(file->Moov(), "udta.meta.ilst");
    SetUpItemHandler(file);
    const MP4ItemRow& row = *MP4FindItem(MP4ItemCode::FreeForm);
    // No existing '----' item is looked up or replaced here, so each call adds another item.
    MP4Atom* item = ilst->CreateChild(row.code);  // brings 'mean', 'name' and 'data'
    // A null owner falls back to the default 'mean' string.
    const char* mean = owner ? owner : "com.apple.iTunes";
    item->BytesProperty("mean.metadata")
        ->SetValue(reinterpret_cast<const uint8_t*>(mean), std::strlen(mean));
    item->BytesProperty("name.metadata")
        ->SetValue(reinterpret_cast<const uint8_t*>(name), std::strlen(name));
    item->IntegerProperty("data.flags")->SetValue(row.flags);
    item->BytesProperty("data.metadata")
        ->SetValue(MP4RenderItemValue(row, {.bytes = value, .length = size}));
}
