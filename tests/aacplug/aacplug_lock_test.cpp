// The process-wide encode lock in both of its modes: the slim lock, and the fallback of a
// mutex and eight semaphore units when any slim function is missing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>
#include <type_traits>
#include <vector>

#include "shared_encode_lock.h"

namespace {

using namespace std::chrono_literals;

// Waits until done() holds; false after a generous bound, so a fault fails instead of hanging.
template <typename Done>
bool Eventually(Done done)
{
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// The function the look-up below does not find (none when null), so that a lock built with
// it runs in the fallback mode.
const char* hiddenFunction = nullptr;

FARPROC WINAPI LookUpHiding(HMODULE module, LPCSTR name)
{
    if (hiddenFunction != nullptr && std::strcmp(name, hiddenFunction) == 0)
        return nullptr;
    return GetProcAddress(module, name);
}

// A look-up that misses the given slim function, so that a lock built with it runs in the
// fallback mode; given null, one that finds all five.
SharedEncodeLock::ProcedureLookup Hiding(const char* function)
{
    hiddenFunction = function;
    return LookUpHiding;
}

// One lock, one set of handles: a copy would close them twice.
static_assert(!std::is_copy_constructible_v<SharedEncodeLock> &&
              !std::is_copy_assignable_v<SharedEncodeLock>);

TEST(SharedEncodeLockTest, SlimLockAdmitsMoreThanEightSharedHolders)
{
    SharedEncodeLock lock(8, GetProcAddress);
    ASSERT_TRUE(lock.IsSlim());
    constexpr int Holders = 12;
    std::atomic<int> holding{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < Holders; ++i) {
        threads.emplace_back([&] {
            lock.AcquireShared();
            ++holding;
            while (!release)
                std::this_thread::sleep_for(1ms);
            lock.ReleaseShared();
        });
    }
    EXPECT_TRUE(Eventually([&] { return holding == Holders; }));
    release = true;
    for (auto& t : threads)
        t.join();
    lock.Close();  // closes nothing in slim mode
}

TEST(SharedEncodeLockTest, AnyMissingSlimFunctionSelectsTheFallback)
{
    for (const char* name : {"AcquireSRWLockExclusive", "AcquireSRWLockShared", "InitializeSRWLock",
                             "ReleaseSRWLockExclusive", "ReleaseSRWLockShared"}) {
        SharedEncodeLock lock(8, Hiding(name));
        EXPECT_FALSE(lock.IsSlim()) << name;
        lock.AcquireExclusive();
        lock.ReleaseExclusive();
        lock.Close();
    }
    SharedEncodeLock slim(8, Hiding(nullptr));
    EXPECT_TRUE(slim.IsSlim());
}

TEST(SharedEncodeLockTest, FallbackNinthSharedHolderWaitsForAUnit)
{
    SharedEncodeLock lock(8, Hiding("ReleaseSRWLockShared"));
    ASSERT_FALSE(lock.IsSlim());
    for (int i = 0; i < 8; ++i)
        lock.AcquireShared();
    std::atomic<bool> ninthIn{false};
    std::thread ninth([&] {
        lock.AcquireShared();
        ninthIn = true;
        lock.ReleaseShared();
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(ninthIn);
    lock.ReleaseShared();
    EXPECT_TRUE(Eventually([&] { return ninthIn.load(); }));
    ninth.join();
    for (int i = 0; i < 7; ++i)
        lock.ReleaseShared();
    lock.Close();
}

TEST(SharedEncodeLockTest, FallbackExclusiveWaitsForEverySharedHolderAndKeepsReadersOut)
{
    SharedEncodeLock lock(8, Hiding("AcquireSRWLockExclusive"));
    lock.AcquireShared();
    lock.AcquireShared();
    std::atomic<bool> writerIn{false}, readerIn{false}, writerDone{false};
    std::thread writer([&] {
        lock.AcquireExclusive();
        writerIn = true;
        while (!writerDone)
            std::this_thread::sleep_for(1ms);
        lock.ReleaseExclusive();
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(writerIn);
    lock.ReleaseShared();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(writerIn);
    lock.ReleaseShared();
    ASSERT_TRUE(Eventually([&] { return writerIn.load(); }));

    std::thread reader([&] {
        lock.AcquireShared();
        readerIn = true;
        lock.ReleaseShared();
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(readerIn);
    writerDone = true;
    EXPECT_TRUE(Eventually([&] { return readerIn.load(); }));
    writer.join();
    reader.join();
    lock.Close();
}

TEST(SharedEncodeLockTest, ExclusiveHoldersFollowOneAnother)
{
    for (bool slim : {true, false}) {
        SCOPED_TRACE(slim ? "slim" : "fallback");
        SharedEncodeLock lock(8, Hiding(slim ? nullptr : "InitializeSRWLock"));
        ASSERT_EQ(lock.IsSlim(), slim);
        std::atomic<int> inside{0}, most{0}, rounds{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w) {
            writers.emplace_back([&] {
                for (int r = 0; r < 20; ++r) {
                    lock.AcquireExclusive();
                    const int now = ++inside;
                    int seen = most.load();
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    std::this_thread::sleep_for(100us);
                    --inside;
                    ++rounds;
                    lock.ReleaseExclusive();
                }
            });
        }
        // Readers run beside the writers and must never overlap one.
        std::atomic<bool> overlap{false};
        std::vector<std::thread> readers;
        for (int r = 0; r < 10; ++r) {
            readers.emplace_back([&] {
                for (int i = 0; i < 20; ++i) {
                    lock.AcquireShared();
                    if (inside != 0)
                        overlap = true;
                    lock.ReleaseShared();
                }
            });
        }
        for (auto& t : writers)
            t.join();
        for (auto& t : readers)
            t.join();
        EXPECT_EQ(most, 1);
        EXPECT_EQ(rounds, 80);
        EXPECT_FALSE(overlap);
        lock.Close();
    }
}

}  // namespace
