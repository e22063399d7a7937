// The names the layer's file calls hand to the system: the UTF-8 form of a wide path, made
// without the heap, so that no file call fails or throws for want of memory (as none does
// on Windows).
#pragma once

#include <limits.h>

#include <cstddef>

namespace win32layer {

// The system's longest path, with the terminator.
constexpr std::size_t NativeNameCapacity = PATH_MAX;

enum class NativeName { Made, Invalid, TooLong };

// name := the UTF-8 form of path. Invalid for an empty path or one that is not valid text
// (a lone surrogate, a value past U+10FFFF), TooLong when the name does not fit; name then
// holds no usable text.
NativeName NativeNameOf(const wchar_t* path, char (&name)[NativeNameCapacity]);

}  // namespace win32layer
