#include "common/failing_allocator.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<uint64_t> failAt{0};
std::atomic<uint64_t> counted{0};
std::atomic<bool> failed{false};
// A fixed array: growing a container here would call operator new.
constexpr int SparedCapacity = 8;
const char* spared[SparedCapacity];
std::atomic<int> sparedCount{0};

// Whether the allocation's caller is a spared library: the innermost frame beyond this
// allocator's own (the frames above them are the stack walk's: a sanitizer's runtime may
// stand there) that lies outside this program and outside the C++ library (whose string
// and container code callers reach out of line).
bool FromSparedLibrary()
{
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&FromSparedLibrary), &self) == 0)
        return false;
    void* frames[64];
    const int depth = backtrace(frames, 64);
    bool pastAllocator = false;
    for (int i = 0; i < depth; ++i) {
        Dl_info info;
        if (dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr)
            continue;
        if (info.dli_fbase == self.dli_fbase) {
            pastAllocator = true;
            continue;
        }
        if (!pastAllocator || std::strstr(info.dli_fname, "/libstdc++") != nullptr)
            continue;
        for (int s = 0; s < sparedCount; ++s) {
            if (std::strstr(info.dli_fname, spared[s]) != nullptr)
                return true;
        }
        return false;
    }
    return false;
}

// True when this allocation is the armed one.
bool FailsNow()
{
    if (failAt.load(std::memory_order_relaxed) == 0)
        return false;
    if (counted.fetch_add(1) + 1 != failAt.load())
        return false;
    if (FromSparedLibrary()) {
        ++failAt;
        return false;
    }
    failed = true;
    return true;
}

void* Allocate(std::size_t size)
{
    if (FailsNow())
        return nullptr;
    // A zero-byte request still gets its own address.
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace testcommon {

void FailNthAllocation(uint64_t nth)
{
    failAt = 0;
    counted = 0;
    failed = false;
    failAt = nth;
}

bool ArmedAllocationFailed()
{
    return failed;
}

SparedLibraries::SparedLibraries(std::initializer_list<const char*> nameParts)
{
    int count = 0;
    for (const char* part : nameParts) {
        if (count < SparedCapacity)
            spared[count++] = part;
    }
    sparedCount = count;
}

SparedLibraries::~SparedLibraries()
{
    sparedCount = 0;
}

}  // namespace testcommon

void* operator new(std::size_t size)
{
    if (void* block = Allocate(size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    if (void* block = Allocate(size))
        return block;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
