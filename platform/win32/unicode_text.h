// The layer's one converter between the encodings its texts come in: UTF-8 (char: file
// names and the texts of the ANSI functions), UTF-16 (char16_t: names in resources and
// dialog templates) and UTF-32 (wchar_t here: the texts of the wide functions).
#pragma once

#include <string>

namespace win32layer {

// The text up to its terminator, in the encoding of out. False, with out empty, when the
// text is not valid in its own encoding (a malformed or overlong UTF-8 sequence, a
// surrogate, a value past U+10FFFF): such a text could name two things at once, or
// something it was never meant to. A null text is empty.
bool ConvertText(const char* text, std::u16string& out);
bool ConvertText(const wchar_t* text, std::u16string& out);
bool ConvertText(const wchar_t* text, std::string& out);

}  // namespace win32layer
