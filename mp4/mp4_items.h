// iTunes-style items under moov.udta.meta.ilst: each item box holds one 'data'
// box whose flags tell the kind of value ('----' holds 'mean', 'name', 'data').
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mp4.h"
#include "mp4_item_table.h"

class MP4File;
class MP4Atom;

// The functions on MP4File* work inside the library and throw MP4Error; the C interface's
// MP4-prefixed functions take a handle and turn errors into false.

// A value as a setter hands it over; the row's kind says which fields count.
struct MP4ItemValue {
    const char* text = nullptr;      // Text
    const uint8_t* bytes = nullptr;  // Picture, FreeForm: `length` bytes
    size_t length = 0;
    uint64_t number = 0;  // IntegerPair (the number), Genre, Flag, Integer
    uint64_t total = 0;   // IntegerPair
};

// The bytes of a 'data' box's value for the row's kind.
std::vector<uint8_t> MP4RenderItemValue(const MP4ItemRow& row, const MP4ItemValue& value);

// Makes sure the item box of `code` and its 'data' box exist, sets a new box's
// flags by the flag rule and sets up the handler box of 'meta'.
bool CreateMetadataItem(MP4File* file, const char* code);

// Renders the value by the code's row and puts it in the code's first 'data' box
// (creating the item first when it is missing); flags and reserved field of an
// existing box stay, except that a picture's flags always name the picture's format.
bool SetItem(MP4File* file, const char* code, const MP4ItemValue& value);
// Removes every item box of the code.
void RemoveItem(MP4File* file, const char* code);
// Appends a '----' item.
void AddFreeFormItem(MP4File* file, const char* name, const uint8_t* value, uint32_t size,
                     const char* owner);
