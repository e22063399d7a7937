// The item table: what the library knows about each item code of 'ilst': the
// flags of a new 'data' box, the kind of value (which says how a setter's value
// becomes the box's bytes and which children the item holds), its place in the
// lists of children that 'ilst' and 'udta' expect, and which class reads it.
// The rows live in mp4_item_table.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mp4_atom.h"

// Each code by name, for the table's rows and the setters alike (© is the byte 0xA9).
// clang-format off
namespace MP4ItemCode {
// The library's own items.
inline constexpr char Name[]          = "\xA9nam";
inline constexpr char Artist[]        = "\xA9" "ART";
inline constexpr char Writer[]        = "\xA9wrt";
inline constexpr char Album[]         = "\xA9" "alb";
inline constexpr char Year[]          = "\xA9" "day";
inline constexpr char Tool[]          = "\xA9too";
inline constexpr char Comment[]       = "\xA9" "cmt";
inline constexpr char GenreText[]     = "\xA9gen";
inline constexpr char Grouping[]      = "\xA9grp";
inline constexpr char Description[]   = "\xA9" "des";
inline constexpr char Producer[]      = "\xA9prd";
inline constexpr char Track[]         = "trkn";
inline constexpr char Disk[]          = "disk";
inline constexpr char GenreNumber[]   = "gnre";
inline constexpr char Compilation[]   = "cpil";
inline constexpr char ContentRating[] = "rtng";
inline constexpr char Tempo[]         = "tmpo";
inline constexpr char CoverArt[]      = "covr";
inline constexpr char AlbumArtist[]   = "aART";
inline constexpr char FreeForm[]      = "----";
inline constexpr char Gapless[]       = "pgap";
inline constexpr char GenreId[]       = "geID";
inline constexpr char AccountKind[]   = "akID";
inline constexpr char AppleId[]       = "apID";
inline constexpr char ArtistId[]      = "atID";
inline constexpr char ContentId[]     = "cnID";
inline constexpr char PlaylistId[]    = "plID";
inline constexpr char PurchaseDate[]  = "purd";
inline constexpr char StorefrontId[]  = "sfID";
inline constexpr char MediaKind[]     = "stik";
// The system's additions.
inline constexpr char Lyrics[]        = "\xA9lyr";
inline constexpr char Copyright[]     = "\xA9" "cpy";
inline constexpr char Url[]           = "\xA9url";
inline constexpr char EncodedBy[]     = "\xA9" "enc";
inline constexpr char Rating[]        = "popm";
}  // namespace MP4ItemCode
// clang-format on

enum class MP4ItemKind : uint8_t {
    Text,         // UTF-8 text without its terminating zero
    IntegerPair,  // two zero bytes, number and total (16 bits each), zeros to valueBytes
    Genre,        // a standard genre's position, valueBytes wide; its 'data' may be missing
    Flag,         // one byte, 0 or 1
    Integer,      // a big-endian integer, valueBytes wide
    Picture,      // the picture's bytes; the flags name its format
    FreeForm,     // '----': 'mean', 'name' and 'data' holding the bytes given
};

struct MP4ItemRow {
    const char* code;  // four bytes
    uint32_t flags;    // of a 'data' box the library creates for the code
    MP4ItemKind kind;
    // The value's length for the integer kinds; 0 for those of any length.
    uint8_t valueBytes;
    // Place in the list of children 'ilst' expects (1 = first); 0: not on it.
    uint8_t ilstSlot;
    // Place among the text boxes 'udta' expects directly under it; 0: not on it.
    uint8_t udtaSlot;
    // Read by MP4Meta2Atom wherever it appears: a QuickTime text box directly
    // under 'udta', an item holding one 'data' anywhere else.
    bool textBox;
};

// The row of the code, or null.
const MP4ItemRow* MP4FindItem(const char* code);
// The rows on the list of children that 'ilst' or 'udta' expects, in list order.
enum class MP4ItemList { Ilst, Udta };
std::vector<const MP4ItemRow*> MP4ExpectedItems(MP4ItemList list);

// The flags a new 'data' box of the code gets: the row's, else 1 for a '©' code
// and 0 for any other.
uint32_t MP4ItemDataFlags(const char* code);
// The flags of a picture's 'data' box, by the picture's signature
// (mp4_picture_formats.h): 13 JPEG, 14 PNG, 27 BMP, 0 anything else.
uint32_t MP4PictureDataFlags(const uint8_t* picture, size_t length);

// Whether the reader knows the code as an item of 'ilst' (the text-box codes
// that MP4Meta2Atom reads excluded).
bool MP4IsItemCode(const char* type);
// The children an item box of the code expects when read under 'ilst'.
void MP4ExpectItemChildren(const char* type, std::vector<MP4ExpectedChild>* expected);
