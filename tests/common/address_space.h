// Limiting a test's child process to the address space it uses plus a margin, so that
// memory runs out at a chosen point as it does under `prlimit --as` or `ulimit -v`.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace testcommon {

// The sanitizers' allocators report running out of memory as a fault of their own, and
// their shadow memory does not fit a tight limit: tests of exhaustion skip under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool AllocatorReportsExhaustion = true;
#else
constexpr bool AllocatorReportsExhaustion = false;
#endif

// The address space in use now, from the kernel's count of the process's pages.
inline unsigned long long AddressSpaceInUse()
{
    unsigned long long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

// Limits the process's address space to what it uses now plus margin; false when it
// cannot.
inline bool LimitAddressSpace(unsigned long long margin)
{
    const unsigned long long used = AddressSpaceInUse();
    rlimit limit{};
    if (used == 0 || getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = static_cast<rlim_t>(used + margin);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace testcommon
