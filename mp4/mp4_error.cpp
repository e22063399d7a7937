#include "mp4_error.h"

#include <cstdarg>
#include <cstdio>

MP4Error::MP4Error(std::string message, const char* where)
    : message_(std::move(message)), where_(where)
{
}

void MP4Error::Print() const
{
    if (where_)
        std::fprintf(stderr, "MP4ERROR: %s: %s\n", where_, message_.c_str());
    else
        std::fprintf(stderr, "MP4ERROR: %s\n", message_.c_str());
}

void MP4Throw(const char* where, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw new MP4Error(text, where);
}
