/*
 * Holds the item rows in two compile-time tables and answers every look-up by walking the
 * library's rows first and then the system's, so a code resolves to the first row that matches.
 * The static_asserts check at build time that each code is exactly four non-zero bytes, that no
 * code, 'ilst' slot or 'udta' slot repeats across both tables, and that each row's valueBytes
 * suits its kind, so a new row that breaks one of these stops the build. The look-up functions
 * below build on MP4FindItem, and MP4ExpectItemChildren chooses children by the row's kind.
 */
#include "mp4_item_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "mp4_picture_formats.h"

namespace {

using namespace MP4ItemCode;
using K = MP4ItemKind;

// clang-format off
// The library's items. Codes nobody in the system writes keep flags 0 when
// created here; the reader takes any flags a file holds. The gaps in the 'ilst'
// slots are the system's items, below.
constexpr MP4ItemRow LibraryItemRows[] = {
    // code         flags   kind           bytes   ilst  udta   text box
    {Name,              1,  K::Text,           0,     1,    3,  true},
    {Artist,            1,  K::Text,           0,     2,    0,  false},
    {Writer,            1,  K::Text,           0,     3,    0,  false},
    {Album,             1,  K::Text,           0,     4,    0,  false},
    {Year,              1,  K::Text,           0,     5,    0,  false},
    {Tool,              1,  K::Text,           0,     6,    0,  false},
    {Comment,           1,  K::Text,           0,     7,    4,  true},
    {GenreText,         1,  K::Text,           0,     9,    0,  false},
    {Track,             0,  K::IntegerPair,    8,    10,    0,  false},
    {Disk,              0,  K::IntegerPair,    6,    11,    0,  false},
    {GenreNumber,       0,  K::Genre,          2,    12,    0,  false},
    {Compilation,      21,  K::Flag,           1,    13,    0,  false},
    {ContentRating,    21,  K::Integer,        1,    14,    0,  false},
    {Tempo,            21,  K::Integer,        2,    16,    0,  false},
    {CoverArt,          0,  K::Picture,        0,    17,    0,  false},
    {AlbumArtist,       1,  K::Text,           0,    18,    0,  false},
    {FreeForm,          1,  K::FreeForm,       0,    19,    0,  false},
    {Gapless,           0,  K::Flag,           1,    20,    0,  false},
    {Grouping,          1,  K::Text,           0,     0,    0,  false},
    {Description,       1,  K::Text,           0,     0,    2,  true},
    {Producer,          1,  K::Text,           0,     0,    6,  true},
    {GenreId,           0,  K::Genre,          4,     0,    0,  false},
    {AccountKind,       0,  K::Integer,        1,     0,    0,  false},
    {AppleId,           0,  K::Text,           0,     0,    0,  false},
    {ArtistId,          0,  K::Integer,        4,     0,    0,  false},
    {ContentId,         0,  K::Integer,        4,     0,    0,  false},
    {PlaylistId,        0,  K::Integer,        8,     0,    0,  false},
    {PurchaseDate,      0,  K::Text,           0,     0,    0,  false},
    {StorefrontId,      0,  K::Integer,        4,     0,    0,  false},
    {MediaKind,         0,  K::Integer,        1,     0,    0,  false},
};

// The system's own items, added to the library's.
constexpr MP4ItemRow SystemItemRows[] = {
    // code         flags   kind           bytes   ilst  udta   text box
    {Lyrics,            1,  K::Text,           0,     8,    5,  true},
    {Copyright,         1,  K::Text,           0,     0,    1,  true},
    {Url,               1,  K::Text,           0,     0,    0,  false},
    {EncodedBy,         1,  K::Text,           0,     0,    0,  false},
    {Rating,           21,  K::Integer,        1,    15,    0,  false},
};
// clang-format on

// Every look-up reads both.
constexpr std::array<std::span<const MP4ItemRow>, 2> ItemTables = {LibraryItemRows, SystemItemRows};

// Compares exactly four bytes and stops at the first difference; it does not stop at a zero byte,
// so both pointers must reach four readable bytes.
constexpr bool Is(const char* a, const char* b)
{
    for (int i = 0; i < 4; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Every row's code must have four non-zero bytes and then its terminating zero: a three-letter
// code fails at the zero in byte 3, and a five-letter one fails at code[4].
constexpr bool CodesAreFourBytes()
{
    for (std::span<const MP4ItemRow> table : ItemTables) {
        for (const MP4ItemRow& row : table) {
            for (int i = 0; i < 4; ++i) {
                if (row.code[i] == 0)
                    return false;
            }
            if (row.code[4] != 0)
                return false;
        }
    }
    return true;
}

// Whether no two rows of both tables share what `same` compares.
template <typename Same>
constexpr bool NoTwoRows(Same same)
{
    // Each unordered pair of rows is tried once, because j starts after i within one table and
    // covers a later table in full. With 30 and 5 rows that is 435 + 150 + 10 = 595 calls when
    // nothing matches.
    for (size_t a = 0; a < ItemTables.size(); ++a) {
        for (size_t i = 0; i < ItemTables[a].size(); ++i) {
            for (size_t b = a; b < ItemTables.size(); ++b) {
                for (size_t j = a == b ? i + 1 : 0; j < ItemTables[b].size(); ++j) {
                    if (same(ItemTables[a][i], ItemTables[b][j]))
                        return false;
                }
            }
        }
    }
    return true;
}

// The integer kinds have a length the value fits; the others take any length.
constexpr bool LengthsFitKinds()
{
    for (std::span<const MP4ItemRow> table : ItemTables) {
        for (const MP4ItemRow& row : table) {
            bool fits = false;
            switch (row.kind) {
            case MP4ItemKind::IntegerPair:
                // At least 6 bytes, because MP4RenderItemValue writes two zero bytes and then the
                // four bytes of number and total starting at offset 2.
                fits = row.valueBytes >= 6;
                break;
            case MP4ItemKind::Flag:
                fits = row.valueBytes == 1;
                break;
            case MP4ItemKind::Genre:
            case MP4ItemKind::Integer:
                // Genre and Integer values are cut to valueBytes from a 64-bit number, so they
                // need 1 to 8 bytes.
                fits = row.valueBytes >= 1 && row.valueBytes <= 8;
                break;
            case MP4ItemKind::Text:
            case MP4ItemKind::Picture:
            case MP4ItemKind::FreeForm:
                // Kinds of any length must say 0, since their length comes from the setter's
                // value.
                fits = row.valueBytes == 0;
                break;
            }
            if (!fits)
                return false;
        }
    }
    return true;
}

static_assert(CodesAreFourBytes(), "an item code is not four bytes");
static_assert(NoTwoRows([](const MP4ItemRow& a, const MP4ItemRow& b) {
                  return Is(a.code, b.code);
              }),
              "two item rows share a code");
// Slot 0 means the row is not on the list, so any number of rows may share it; only non-zero slots
// must be unique.
static_assert(NoTwoRows([](const MP4ItemRow& a, const MP4ItemRow& b) {
                  return a.ilstSlot != 0 && a.ilstSlot == b.ilstSlot;
              }),
              "two item rows share an 'ilst' slot");
static_assert(NoTwoRows([](const MP4ItemRow& a, const MP4ItemRow& b) {
                  return a.udtaSlot != 0 && a.udtaSlot == b.udtaSlot;
              }),
              "two item rows share a 'udta' slot");
static_assert(LengthsFitKinds(), "an item row's length does not fit its kind");

}  // namespace

// Returns the first match in table order, which the code assert makes the only match. The pointer
// is into static storage and stays valid for the program's life.
const MP4ItemRow* MP4FindItem(const char* code)
{
    for (std::span<const MP4ItemRow> table : ItemTables) {
        for (const MP4ItemRow& row : table) {
            if (Is(row.code, code))
                return &row;
        }
    }
    return nullptr;
}

std::vector<const MP4ItemRow*> MP4ExpectedItems(MP4ItemList list)
{
    // Udta reads udtaSlot; any other list value reads ilstSlot.
    auto slot = [list](const MP4ItemRow* row) {
        return list == MP4ItemList::Udta ? row->udtaSlot : row->ilstSlot;
    };
    std::vector<const MP4ItemRow*> listed;
    for (std::span<const MP4ItemRow> table : ItemTables) {
        for (const MP4ItemRow& row : table) {
            if (slot(&row) != 0)
                listed.push_back(&row);
        }
    }
    // Slots interleave the two tables, so the order comes from sorting by slot. For example,
    // Lyrics (system table, slot 8) lands between Comment (7) and GenreText (9). The asserts keep
    // non-zero slots unique, so ties cannot occur.
    std::sort(listed.begin(), listed.end(),
              [&](const MP4ItemRow* a, const MP4ItemRow* b) { return slot(a) < slot(b); });
    return listed;
}

uint32_t MP4ItemDataFlags(const char* code)
{
    if (const MP4ItemRow* row = MP4FindItem(code))
        return row->flags;
    // A code with no row gets 1 when its first byte is 0xA9 and 0 otherwise; the cast stops a
    // signed char from comparing as negative.
    return static_cast<unsigned char>(code[0]) == 0xA9 ? 1 : 0;
}

uint32_t MP4PictureDataFlags(const uint8_t* picture, size_t length)
{
    const MP4PictureFormat* format = MP4FindPictureFormat(picture, length);
    // A picture whose signature MP4FindPictureFormat does not recognise gets flags 0.
    return format ? format->dataFlags : 0;
}

bool MP4IsItemCode(const char* type)
{
    const MP4ItemRow* row = MP4FindItem(type);
    // Rows with textBox set are read by MP4Meta2Atom, so here they do not count as plain 'ilst'
    // items; a code with no row does not count either.
    return row && !row->textBox;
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
    // A code without a row is handled as Text and so expects one mandatory 'data' box, allowed
    // only once.
    switch (row ? row->kind : MP4ItemKind::Text) {
    case MP4ItemKind::FreeForm:
        expect("mean", true, true);
        expect("name", true, true);
        expect("data", true, true);
        break;
    case MP4ItemKind::Picture:
        // Cover art must have a 'data' box but may hold more than one.
        expect("data", true, false);
        break;
    case MP4ItemKind::Genre:
        // A genre's 'data' may be missing, but there may be at most one.
        expect("data", false, true);
        break;
    default:
        expect("data", true, true);
        break;
    }
}
