// An operator new of the test program's own that can be told to fail one allocation, so
// that a test can make memory run out at every allocation an entry point makes in turn.
// Its definitions stand in for the C++ library's in everything the program loads; list
// failing_allocator.cpp among a program's own sources (never in a library of many
// programs).
#pragma once

#include <cstdint>
#include <initializer_list>

namespace testcommon {

// From now on the allocations are counted, and the nth one (from 1) fails: the throwing
// forms throw std::bad_alloc, the nothrow forms answer null. 0 fails none.
void FailNthAllocation(uint64_t nth);
// Whether the armed allocation has failed since FailNthAllocation.
bool ArmedAllocationFailed();
// While one lives, an allocation that a library whose file name holds one of the given texts
// makes (itself or through the C++ library) never fails: the armed failure moves on to the
// next allocation.
// For outside libraries that are not built to survive a failed allocation (TagLib leaks
// and corrupts its heap), or that stand in for a system that never throws (this layer's
// windows), when what a test is about is their callers.
class SparedLibraries {
public:
    explicit SparedLibraries(std::initializer_list<const char*> nameParts);
    ~SparedLibraries();
    SparedLibraries(const SparedLibraries&) = delete;
    SparedLibraries& operator=(const SparedLibraries&) = delete;
};

// Runs call with the nth allocation failing and disarms again; true when the nth
// allocation was reached (and failed), false when call made fewer allocations.
template <typename Call>
bool RunWithNthAllocationFailing(uint64_t nth, Call&& call)
{
    FailNthAllocation(nth);
    call();
    const bool failed = ArmedAllocationFailed();
    FailNthAllocation(0);
    return failed;
}

// Upper bound of a sweep, so a fault that allocates without end fails instead of hanging.
constexpr uint64_t AllocationSweepLimit = 200000;

}  // namespace testcommon
