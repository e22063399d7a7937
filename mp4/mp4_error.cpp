/*
 * Builds MP4Error with an optional static location text. MP4Throw formats a printf-style message,
 * cut to 511 characters, before throwing it.
 */
#include "mp4_error.h"

#include <cstdarg>
#include <cstdio>

MP4Error::MP4Error(const std::string& message, const char* where)
    : std::runtime_error(message), where_(where)
{
}

void MP4Error::Print() const
{
    if (where_)
        std::fprintf(stderr, "MP4ERROR: %s: %s\n", where_, what());
    else
        std::fprintf(stderr, "MP4ERROR: %s\n", what());
}

void MP4Throw(const char* where, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw MP4Error(text, where);
}
