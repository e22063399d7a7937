// MP4Error: what the library throws when an operation fails. It is thrown by
// value and caught by reference; the C interface catches it, reports it when the
// file's verbosity asks, and answers its failure value.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

// Format texts are checked against the printf family the library runs with: MinGW's C99
// one where the build asks for it (the Windows build does; it takes %zu, the system's does
// not), the C library's own elsewhere.
#ifdef __MINGW_PRINTF_FORMAT
#define MP4_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define MP4_PRINTF_FORMAT printf
#endif

class MP4Error : public std::runtime_error {
public:
    explicit MP4Error(const std::string& message, const char* where = nullptr);
    std::string Message() const { return what(); }
    // The operation that failed (a static text), or null.
    const char* Where() const { return where_; }
    // Prints "where: message" on the standard error stream.
    void Print() const;

private:
    const char* where_;
};

// Throws an MP4Error built from a printf-style format.
[[noreturn]] void MP4Throw(const char* where, const char* format, ...)
    __attribute__((format(MP4_PRINTF_FORMAT, 2, 3)));
