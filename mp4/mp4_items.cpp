#include "mp4_items.h"

#include <cstring>

#include "mp4_error.h"
#include "mp4_file.h"

namespace {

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
    static const uint8_t reserved[12] = {'a', 'p', 'p', 'l'};
    hdlr->BytesProperty("handlerType")->SetValue(reinterpret_cast<const uint8_t*>("mdir"), 4);
    hdlr->BytesProperty("reserved2")->SetValue(reserved, sizeof reserved);
}

}  // namespace

bool CreateMetadataItem(MP4File* file, const char* code)
{
    file->CheckWriteMode("CreateMetadataItem");
    file->CreatePath(file->Moov(), "udta.meta.ilst." + Code(code) + ".data");
    MP4Atom* data = FindItemData(file, code);
    if (!data)
        return false;
    uint32_t flags = MP4ItemDataFlags(code);
    if (flags)
        data->IntegerProperty("flags")->SetValue(flags);
    SetUpItemHandler(file);
    return true;
}

bool SetItemValue(MP4File* file, const char* code, const uint8_t* value, size_t length)
{
    file->CheckWriteMode("SetMetadata");
    MP4Atom* data = FindItemData(file, code);
    if (!data) {
        if (!CreateMetadataItem(file, code))
            return false;
        data = FindItemData(file, code);
        if (!data)
            return false;
    }
    data->BytesProperty("metadata")->SetValue(value, length);
    // Readers take a picture's format from the flags alone, so they follow the picture.
    const MP4ItemRow* row = MP4FindItem(code);
    if (row && row->kind == MP4ItemKind::Picture)
        data->IntegerProperty("flags")->SetValue(MP4PictureDataFlags(value, length));
    return true;
}

bool SetItemText(MP4File* file, const char* code, const char* text)
{
    if (!text)
        MP4Throw("SetMetadata", "no text");
    return SetItemValue(file, code, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void RemoveItem(MP4File* file, const char* code)
{
    MP4Atom* ilst = file->Moov()->FindAtom("udta.meta.ilst");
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
    MP4Atom* item = ilst->CreateChild("----");  // brings 'mean', 'name' and 'data'
    const char* mean = owner ? owner : "com.apple.iTunes";
    item->BytesProperty("mean.metadata")
        ->SetValue(reinterpret_cast<const uint8_t*>(mean), std::strlen(mean));
    item->BytesProperty("name.metadata")
        ->SetValue(reinterpret_cast<const uint8_t*>(name), std::strlen(name));
    item->IntegerProperty("data.flags")->SetValue(MP4ItemDataFlags("----"));
    item->BytesProperty("data.metadata")->SetValue(value, size);
}
