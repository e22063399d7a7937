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

// Makes sure the item box of `code` and its 'data' box exist, sets a new box's
// flags by the flag rule and sets up the handler box of 'meta'.
bool CreateMetadataItem(MP4File* file, const char* code);

// Replaces the value of the code's first 'data' box (creating the item first
// when it is missing); flags and reserved field of an existing box stay, except
// that a picture's flags always name the picture's format.
bool SetItemValue(MP4File* file, const char* code, const uint8_t* value, size_t length);
bool SetItemText(MP4File* file, const char* code, const char* text);
// The same for the C interface's text setters: errors become false.
bool MP4SetTextItem(MP4FileHandle hFile, const char* code, const char* text);
// Removes every item box of the code.
void RemoveItem(MP4File* file, const char* code);
// Appends a '----' item.
void AddFreeFormItem(MP4File* file, const char* name, const uint8_t* value, uint32_t size,
                     const char* owner);
