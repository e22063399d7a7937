// MP4Error: what the library throws (by pointer) when an operation fails; the C
// interface catches it, reports it when the file's verbosity asks, and deletes it.
#pragma once

#include <cstdint>
#include <string>

class MP4Error {
public:
    MP4Error(std::string message, const char* where = nullptr);
    const std::string& Message() const { return message_; }
    const char* Where() const { return where_; }
    // Prints "where: message" on the standard error stream.
    void Print() const;

private:
    std::string message_;
    const char* where_;
};

// Throws a new MP4Error built from a printf-style format.
[[noreturn]] void MP4Throw(const char* where, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
