// Runs one C-interface operation: an MP4Error (or any other failure) raised
// inside is reported when the file's verbosity asks for errors, then dropped,
// and the caller gets `failed`.
#pragma once

#include <cstdio>
#include <exception>
#include <new>

#include "mp4.h"
#include "mp4_error.h"
#include "mp4_file.h"

template <typename Result, typename Operation>
Result MP4Guard(uint32_t verbosity, Result failed, Operation operation)
{
    try {
        return operation();
    } catch (const MP4Error& error) {
        if (verbosity & MP4_DETAILS_ERROR)
            error.Print();
    } catch (const std::bad_alloc&) {
        if (verbosity & MP4_DETAILS_ERROR)
            std::fprintf(stderr, "MP4ERROR: out of memory\n");
    } catch (const std::exception& failure) {
        if (verbosity & MP4_DETAILS_ERROR)
            std::fprintf(stderr, "MP4ERROR: %s\n", failure.what());
    }
    return failed;
}

// The same for an operation on an open file; a null handle gives `failed`.
template <typename Result, typename Operation>
Result MP4FileGuard(MP4FileHandle handle, Result failed, Operation operation)
{
    if (!handle)
        return failed;
    MP4File* file = static_cast<MP4File*>(handle);
    return MP4Guard(file->Verbosity(), failed, [&] { return operation(file); });
}
