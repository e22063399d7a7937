// MP4Error: what the library throws when an operation fails. It is thrown by
// value and caught by reference; the C interface catches it, reports it when the
// file's verbosity asks, and answers its failure value.
#pragma once

#include <stdexcept>
#include <string>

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
    __attribute__((format(printf, 2, 3)));
