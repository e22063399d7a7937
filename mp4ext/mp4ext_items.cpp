// The system's own items, added to the library's item table.
#include "mp4_item_table.h"

namespace {

const MP4ItemRow LibraryItemRows[] = {
    // code          flags kind               ilst udta
    {"\xA9lyr", 1, MP4ItemKind::Text, 8, 5},
    {"\xA9"
     "cpy",
     1, MP4ItemKind::Text, 0, 1},
    {"\xA9url", 1, MP4ItemKind::Text, 0, 0},
    {"\xA9"
     "enc",
     1, MP4ItemKind::Text, 0, 0},
    {"popm", 21, MP4ItemKind::RatingByte, 15, 0},
};

}  // namespace

const MP4ItemRows MP4SystemItems = {LibraryItemRows, std::size(LibraryItemRows)};
