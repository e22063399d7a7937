// The item table: what the library knows about each item code of 'ilst' (the
// flags of a new 'data' box, the kind of value, its place in the lists of
// children that 'ilst' and 'udta' expect). The library's rows live in
// mp4_item_table.cpp, the system's own additions in mp4ext/mp4ext_items.cpp;
// every look-up reads both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "mp4_atom.h"

enum class MP4ItemKind : uint8_t {
    Text,         // UTF-8 text
    IntegerPair,  // 'trkn', 'disk': number and total
    Genre,        // a genre number; its 'data' may be missing
    Flag,         // one byte, 0 or 1
    Integer,      // a big-endian integer
    RatingByte,   // one byte
    Picture,      // the picture's bytes; the flags tell its format
    FreeForm,     // '----': 'mean', 'name' and 'data'
};

struct MP4ItemRow {
    const char* code;  // four bytes
    uint32_t flags;    // of a 'data' box the library creates for the code
    MP4ItemKind kind;
    // Place in the list of children 'ilst' expects (1 = first); 0: not on it.
    uint8_t ilstSlot;
    // Place among the text boxes 'udta' expects directly under it; 0: not one.
    // Such codes are read by MP4Meta2Atom wherever they appear.
    uint8_t udtaSlot;
};

struct MP4ItemRows {
    const MP4ItemRow* rows;
    size_t count;
};
// The library's rows and the system's additions.
extern const MP4ItemRows MP4LibraryItems;
extern const MP4ItemRows MP4SystemItems;

// The row of the code, or null.
const MP4ItemRow* MP4FindItem(const char* code);
// The rows on the list of children that 'ilst' or 'udta' expects, in list order.
enum class MP4ItemList { Ilst, Udta };
std::vector<const MP4ItemRow*> MP4ExpectedItems(MP4ItemList list);

// The flags a new 'data' box of the code gets: the row's, else 1 for a '©' code
// and 0 for any other.
uint32_t MP4ItemDataFlags(const char* code);
// The flags of a picture's 'data' box, by the picture's signature: 13 JPEG,
// 14 PNG, 27 BMP, 0 anything else.
uint32_t MP4PictureDataFlags(const uint8_t* picture, size_t length);

// Whether the reader knows the code as an item of 'ilst' (the text-box codes
// that MP4Meta2Atom reads excluded).
bool MP4IsItemCode(const char* type);
// The children an item box of the code expects when read under 'ilst'.
void MP4ExpectItemChildren(const char* type, std::vector<MP4ExpectedChild>* expected);
