// Builders of compiled resource images and dialog templates, so that tests can make
// well-formed ones and then damage exactly one field.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

namespace resource_builders {

class Bytes {
public:
    std::vector<uint8_t> data;

    void Word(uint16_t value)
    {
        data.push_back(static_cast<uint8_t>(value));
        data.push_back(static_cast<uint8_t>(value >> 8));
    }
    void Dword(uint32_t value)
    {
        Word(static_cast<uint16_t>(value));
        Word(static_cast<uint16_t>(value >> 16));
    }
    void Text(const std::u16string& text)
    {
        for (char16_t unit : text)
            Word(unit);
        Word(0);
    }
    void Align()
    {
        while (data.size() % 4 != 0)
            data.push_back(0);
    }
    void PutDwordAt(size_t offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
};

// A type or name: an ordinal, or a name when ordinal is negative.
struct Id {
    int ordinal;
    std::u16string name;
};
inline Id Ordinal(int value)
{
    return {value, {}};
}
inline Id Named(const std::u16string& name)
{
    return {-1, name};
}

// A .res image: the opening empty record, then each added record, DWORD aligned.
class ResImage {
public:
    ResImage()
    {
        // All zero but the header size and the two ordinal markers.
        Record(Ordinal(0), Ordinal(0), {}, 0);
        bytes.data[20] = 0;
        bytes.data[21] = 0;
    }

    // Answers the offset of the record's header.
    size_t Record(const Id& type, const Id& name, const std::vector<uint8_t>& payload,
                  uint16_t language = 0x0409)
    {
        size_t start = bytes.data.size();
        bytes.Dword(static_cast<uint32_t>(payload.size()));
        bytes.Dword(0);  // header size, filled below
        PutId(type);
        PutId(name);
        bytes.Align();
        bytes.Dword(0);      // data version
        bytes.Word(0x1030);  // memory flags
        bytes.Word(language);
        bytes.Dword(0);  // version
        bytes.Dword(0);  // characteristics
        bytes.PutDwordAt(start + 4, static_cast<uint32_t>(bytes.data.size() - start));
        bytes.data.insert(bytes.data.end(), payload.begin(), payload.end());
        bytes.Align();
        return start;
    }

    Bytes bytes;

private:
    void PutId(const Id& id)
    {
        if (id.ordinal >= 0) {
            bytes.Word(0xFFFF);
            bytes.Word(static_cast<uint16_t>(id.ordinal));
        } else {
            bytes.Text(id.name);
        }
    }
};

struct ItemTemplate {
    uint32_t style;
    int16_t x, y, cx, cy;
    uint32_t id;
    Id windowClass;
};

// An extended dialog template (version 1, signature 0xFFFF).
inline std::vector<uint8_t> DialogTemplateBytes(uint32_t style, int16_t cx, int16_t cy,
                                                const std::vector<ItemTemplate>& items)
{
    Bytes bytes;
    bytes.Word(1);
    bytes.Word(0xFFFF);
    bytes.Dword(0);  // help id
    bytes.Dword(0);  // extended style
    bytes.Dword(style);
    bytes.Word(static_cast<uint16_t>(items.size()));
    bytes.Word(0);
    bytes.Word(0);
    bytes.Word(static_cast<uint16_t>(cx));
    bytes.Word(static_cast<uint16_t>(cy));
    bytes.Word(0);       // no menu
    bytes.Word(0);       // no class
    bytes.Word(0);       // no title
    if (style & 0x40) {  // DS_SETFONT
        bytes.Word(9);
        bytes.Word(400);
        bytes.data.push_back(0);
        bytes.data.push_back(0);
        bytes.Text(u"Segoe UI");
    }
    for (const ItemTemplate& item : items) {
        bytes.Align();
        bytes.Dword(0);
        bytes.Dword(0);
        bytes.Dword(item.style);
        bytes.Word(static_cast<uint16_t>(item.x));
        bytes.Word(static_cast<uint16_t>(item.y));
        bytes.Word(static_cast<uint16_t>(item.cx));
        bytes.Word(static_cast<uint16_t>(item.cy));
        bytes.Dword(item.id);
        if (item.windowClass.ordinal >= 0) {
            bytes.Word(0xFFFF);
            bytes.Word(static_cast<uint16_t>(item.windowClass.ordinal));
        } else {
            bytes.Text(item.windowClass.name);
        }
        bytes.Word(0);  // no title
        bytes.Word(0);  // no creation data
    }
    return bytes.data;
}

// An address inside the layer's own library, a module that carries no resources of its
// own: images that tests register there do not mix with the program's.
inline const void* AddressInLayerModule()
{
    return dlsym(RTLD_DEFAULT, "MulDiv");
}

}  // namespace resource_builders
