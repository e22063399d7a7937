#include "mp4_item_table.h"

#include <algorithm>
#include <cstring>

namespace {

using K = MP4ItemKind;

// The library's items. Codes nobody in the system writes keep flags 0 when
// created here; the reader takes any flags a file holds. The gaps in the 'ilst'
// slots are the system's items (mp4ext/).
const MP4ItemRow LibraryItemRows[] = {
    // code          flags kind         ilst udta
    {"\xA9nam", 1, K::Text, 1, 3},
    {"\xA9"
     "ART",
     1, K::Text, 2, 0},
    {"\xA9wrt", 1, K::Text, 3, 0},
    {"\xA9"
     "alb",
     1, K::Text, 4, 0},
    {"\xA9"
     "day",
     1, K::Text, 5, 0},
    {"\xA9too", 1, K::Text, 6, 0},
    {"\xA9"
     "cmt",
     1, K::Text, 7, 4},
    {"\xA9gen", 1, K::Text, 9, 0},
    {"trkn", 0, K::IntegerPair, 10, 0},
    {"disk", 0, K::IntegerPair, 11, 0},
    {"gnre", 0, K::Genre, 12, 0},
    {"cpil", 21, K::Flag, 13, 0},
    {"rtng", 21, K::Integer, 14, 0},
    {"tmpo", 21, K::Integer, 16, 0},
    {"covr", 0, K::Picture, 17, 0},
    {"aART", 1, K::Text, 18, 0},
    {"----", 1, K::FreeForm, 19, 0},
    {"pgap", 0, K::Flag, 20, 0},
    {"\xA9grp", 1, K::Text, 0, 0},
    {"\xA9"
     "des",
     1, K::Text, 0, 2},
    {"\xA9prd", 1, K::Text, 0, 6},
    {"geID", 0, K::Genre, 0, 0},
    {"akID", 0, K::Integer, 0, 0},
    {"apID", 0, K::Text, 0, 0},
    {"atID", 0, K::Integer, 0, 0},
    {"cnID", 0, K::Integer, 0, 0},
    {"plID", 0, K::Integer, 0, 0},
    {"purd", 0, K::Text, 0, 0},
    {"sfID", 0, K::Integer, 0, 0},
    {"stik", 0, K::Integer, 0, 0},
};

bool Is(const char* a, const char* b)
{
    return std::memcmp(a, b, 4) == 0;
}

}  // namespace

const MP4ItemRows MP4LibraryItems = {LibraryItemRows, std::size(LibraryItemRows)};

const MP4ItemRow* MP4FindItem(const char* code)
{
    for (const MP4ItemRows* table : {&MP4LibraryItems, &MP4SystemItems}) {
        for (size_t i = 0; i < table->count; ++i) {
            if (Is(table->rows[i].code, code))
                return &table->rows[i];
        }
    }
    return nullptr;
}

std::vector<const MP4ItemRow*> MP4ExpectedItems(MP4ItemList list)
{
    auto slot = [list](const MP4ItemRow* row) {
        return list == MP4ItemList::Udta ? row->udtaSlot : row->ilstSlot;
    };
    std::vector<const MP4ItemRow*> listed;
    for (const MP4ItemRows* table : {&MP4LibraryItems, &MP4SystemItems}) {
        for (size_t i = 0; i < table->count; ++i) {
            if (slot(&table->rows[i]) != 0)
                listed.push_back(&table->rows[i]);
        }
    }
    std::sort(listed.begin(), listed.end(),
              [&](const MP4ItemRow* a, const MP4ItemRow* b) { return slot(a) < slot(b); });
    return listed;
}

uint32_t MP4ItemDataFlags(const char* code)
{
    if (const MP4ItemRow* row = MP4FindItem(code))
        return row->flags;
    return static_cast<unsigned char>(code[0]) == 0xA9 ? 1 : 0;
}

uint32_t MP4PictureDataFlags(const uint8_t* picture, size_t length)
{
    static const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
    static const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static const uint8_t bmp[] = {'B', 'M'};
    auto startsWith = [&](const uint8_t* signature, size_t size) {
        return length >= size && std::memcmp(picture, signature, size) == 0;
    };
    if (startsWith(jpeg, sizeof jpeg))
        return 13;
    if (startsWith(png, sizeof png))
        return 14;
    if (startsWith(bmp, sizeof bmp))
        return 27;
    return 0;
}

bool MP4IsItemCode(const char* type)
{
    const MP4ItemRow* row = MP4FindItem(type);
    return row && row->udtaSlot == 0;
}

void MP4ExpectItemChildren(const char* type, std::vector<MP4ExpectedChild>* expected)
{
    auto expect = [&](const char* child, bool mandatory, bool onlyOne) {
        MP4ExpectedChild entry{};
        std::memcpy(entry.type, child, 4);
        entry.mandatory = mandatory;
        entry.onlyOne = onlyOne;
        expected->push_back(entry);
    };
    const MP4ItemRow* row = MP4FindItem(type);
    switch (row ? row->kind : MP4ItemKind::Text) {
    case MP4ItemKind::FreeForm:
        expect("mean", true, true);
        expect("name", true, true);
        expect("data", true, true);
        break;
    case MP4ItemKind::Picture:
        expect("data", true, false);
        break;
    case MP4ItemKind::Genre:
        expect("data", false, true);
        break;
    default:
        expect("data", true, true);
        break;
    }
}
