// Runs one C-interface operation: whatever it throws (an MP4Error, memory running out, a
// standard exception, or anything else a registered box maker may throw) is reported when
// the file's verbosity asks for errors, then dropped, and the caller gets `failed`: no
// exception ever leaves the C interface. MP4GuardWith also runs outOfMemory when memory ran
// out.
#pragma once

#include <cstdio>
#include <exception>
#include <new>

#include "mp4.h"
#include "mp4_error.h"
#include "mp4_file.h"

template <typename Result, typename Operation, typename OutOfMemory>
Result MP4GuardWith(uint32_t verbosity, Result failed, Operation operation,
                    OutOfMemory outOfMemory) noexcept
{
    try {
        return operation();
    } catch (const MP4Error& error) {
        if (verbosity & MP4_DETAILS_ERROR)
            error.Print();
    } catch (const std::bad_alloc&) {
        outOfMemory();
        if (verbosity & MP4_DETAILS_ERROR)
            std::fprintf(stderr, "MP4ERROR: out of memory\n");
    } catch (const std::exception& failure) {
        if (verbosity & MP4_DETAILS_ERROR)
            std::fprintf(stderr, "MP4ERROR: %s\n", failure.what());
    } catch (...) {
        if (verbosity & MP4_DETAILS_ERROR)
            std::fprintf(stderr, "MP4ERROR: unknown failure\n");
    }
    return failed;
}

template <typename Result, typename Operation>
Result MP4Guard(uint32_t verbosity, Result failed, Operation operation) noexcept
{
    return MP4GuardWith(verbosity, failed, operation, [] {});
}

// The same for an operation on an open file; a null handle gives `failed`. When memory
// runs out while the operation stores something in a file being written (an item, a box,
// a sample), the file lacks what its writer handed over, whatever the writer makes of the
// result: the file is marked, and its close fails and removes it (MP4File::Close).
template <typename Result, typename Operation>
Result MP4FileGuard(MP4FileHandle handle, Result failed, Operation operation) noexcept
{
    if (!handle)
        return failed;
    MP4File* file = static_cast<MP4File*>(handle);
    return MP4GuardWith(
        file->Verbosity(), failed, [&] { return operation(file); },
        [file] { file->MarkLostToMemory(); });
}

// For operations that only read a file: nothing is marked.
template <typename Result, typename Operation>
Result MP4FileReadGuard(MP4FileHandle handle, Result failed, Operation operation) noexcept
{
    if (!handle)
        return failed;
    MP4File* file = static_cast<MP4File*>(handle);
    return MP4Guard(file->Verbosity(), failed, [&] { return operation(file); });
}
