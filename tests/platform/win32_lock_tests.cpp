// The synchronisation functions, built into a reader/writer lock the way the AAC
// plug-in builds its process-wide lock: the slim lock found by name in "kernel32.dll",
// or else one mutex plus a counting semaphore of 8 units.
#include <gtest/gtest.h>

#include <memory>

#include "lock_harness.h"
#include "win32/win32.h"

namespace {

// Signature shared by all five slim-lock procedures, each taking only the lock's address, so one
// pointer type holds every lookup result.
typedef void(WINAPI* SlimFunction)(PSRWLOCK);

// Common interface that lets the BothLockModes tests drive either the slim lock or the
// mutex-and-semaphore fallback through the same four calls.
class TestLock {
public:
    virtual ~TestLock() = default;
    virtual void AcquireShared() = 0;
    virtual void ReleaseShared() = 0;
    virtual void AcquireExclusive() = 0;
    virtual void ReleaseExclusive() = 0;
};

class SlimTestLock : public TestLock {
public:
    // Looks up each procedure by its exact name in the module handle, and initialises the lock
    // only when every lookup succeeded.
    SlimTestLock()
    {
        // The handle is not checked here; a null handle makes each GetProcAddress return null, as
        // SlimLookup expects, so found_ simply ends up false.
        HMODULE kernel = LoadLibraryA("kernel32.dll");
        auto find = [&](const char* name) {
            return reinterpret_cast<SlimFunction>(GetProcAddress(kernel, name));
        };
        initialize_ = find("InitializeSRWLock");
        acquireShared_ = find("AcquireSRWLockShared");
        releaseShared_ = find("ReleaseSRWLockShared");
        acquireExclusive_ = find("AcquireSRWLockExclusive");
        releaseExclusive_ = find("ReleaseSRWLockExclusive");
        // All or nothing: one missing procedure, for example one hidden with
        // PlatformHideProcedure, makes the whole slim lock unusable so that callers fall back.
        found_ = initialize_ && acquireShared_ && releaseShared_ && acquireExclusive_ &&
                 releaseExclusive_;
        if (found_)
            initialize_(&lock_);
    }
    bool Found() const { return found_; }
    // These call through the looked-up pointers, which may be null when Found() is false, so
    // callers check Found() before any acquire or release.
    void AcquireShared() override { acquireShared_(&lock_); }
    void ReleaseShared() override { releaseShared_(&lock_); }
    void AcquireExclusive() override { acquireExclusive_(&lock_); }
    void ReleaseExclusive() override { releaseExclusive_(&lock_); }

private:
    SlimFunction initialize_, acquireShared_, releaseShared_, acquireExclusive_, releaseExclusive_;
    bool found_ = false;
    // Zero-initialised; StaticallyZeroedLockWorksWithoutInitialisation shows such a lock is
    // already usable.
    SRWLOCK lock_ = {};
};

// A reader holds one semaphore unit and a writer holds all units_ at once, so up to units_ readers
// share the lock and a writer excludes everyone. With 8 units and 3 readers holding, a writer
// takes the other 5 at once and then waits for those 3 to be released.
class FallbackTestLock : public TestLock {
public:
    // units sets both the starting and the maximum count, so the semaphore begins with every unit
    // free.
    explicit FallbackTestLock(LONG units) : units_(units)
    {
        mutex_ = CreateMutexA(nullptr, FALSE, nullptr);
        semaphore_ = CreateSemaphoreA(nullptr, units, units, nullptr);
    }
    ~FallbackTestLock() override
    {
        CloseHandle(mutex_);
        CloseHandle(semaphore_);
    }
    // Either creation can fail; both handles must exist before the lock is used.
    bool Created() const { return mutex_ != nullptr && semaphore_ != nullptr; }
    // Exposed so tests can probe the free count directly with zero-timeout waits and releases.
    HANDLE Semaphore() const { return semaphore_; }
    void AcquireShared() override { WaitForSingleObject(semaphore_, INFINITE); }
    void ReleaseShared() override { ReleaseSemaphore(semaphore_, 1, nullptr); }
    void AcquireExclusive() override
    {
        // The mutex lets only one writer collect units at a time; two writers each holding part of
        // the units would otherwise wait on each other forever.
        WaitForSingleObject(mutex_, INFINITE);
        for (LONG i = 0; i < units_; ++i)
            WaitForSingleObject(semaphore_, INFINITE);
        // Released only once all units are held: the empty semaphore now keeps readers and later
        // writers out, and the next writer takes the mutex and then blocks on its first unit.
        ReleaseMutex(mutex_);
    }
    // Returns every unit in one release, which the semaphore accepts only because the count was
    // drained to zero first; any more would pass the maximum.
    void ReleaseExclusive() override { ReleaseSemaphore(semaphore_, units_, nullptr); }

private:
    // Number of semaphore units, and so also how many a writer must collect.
    LONG units_;
    HANDLE mutex_ = nullptr;
    HANDLE semaphore_ = nullptr;
};

// Adds a holder whose acquire and release actions capture the lock by reference, so the lock must
// outlive the crew; every test declares the lock before the crew, so the lock is destroyed after
// it.
Holder* Shared(Crew& crew, TestLock& lock)
{
    return &crew.Add([&] { lock.AcquireShared(); }, [&] { lock.ReleaseShared(); });
}

Holder* Exclusive(Crew& crew, TestLock& lock)
{
    return &crew.Add([&] { lock.AcquireExclusive(); }, [&] { lock.ReleaseExclusive(); });
}

// Builds the lock the plug-in would use: slim when true, otherwise the fallback with 8 units.
// EXPECT rather than ASSERT because gtest's fatal assertions need a void function; a failed lookup
// is reported and the lock is still returned.
std::unique_ptr<TestLock> MakeLock(bool slim)
{
    if (slim) {
        auto lock = std::make_unique<SlimTestLock>();
        EXPECT_TRUE(lock->Found());
        return lock;
    }
    auto lock = std::make_unique<FallbackTestLock>(8);
    EXPECT_TRUE(lock->Created());
    return lock;
}

}  // namespace

TEST(SlimLookup, Kernel32AnswersTheFiveFunctions)
{
    HMODULE kernel = LoadLibraryA("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    // Module names match regardless of case, and a second load returns the same handle.
    EXPECT_EQ(LoadLibraryA("KERNEL32.DLL"), kernel);
    EXPECT_EQ(GetProcAddress(kernel, "InitializeSRWLock"),
              reinterpret_cast<FARPROC>(&InitializeSRWLock));
    EXPECT_EQ(GetProcAddress(kernel, "AcquireSRWLockShared"),
              reinterpret_cast<FARPROC>(&AcquireSRWLockShared));
    EXPECT_EQ(GetProcAddress(kernel, "ReleaseSRWLockShared"),
              reinterpret_cast<FARPROC>(&ReleaseSRWLockShared));
    EXPECT_EQ(GetProcAddress(kernel, "AcquireSRWLockExclusive"),
              reinterpret_cast<FARPROC>(&AcquireSRWLockExclusive));
    EXPECT_EQ(GetProcAddress(kernel, "ReleaseSRWLockExclusive"),
              reinterpret_cast<FARPROC>(&ReleaseSRWLockExclusive));
    // Procedure names are exact; nothing else is offered.
    EXPECT_EQ(GetProcAddress(kernel, "initializesrwlock"), nullptr);
    // A real kernel32 export that the platform layer does not provide; the failed lookup sets
    // ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(GetProcAddress(kernel, "CreateFileW"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // Lookup by ordinal, a small value passed in place of the name pointer, is not supported.
    EXPECT_EQ(GetProcAddress(kernel, reinterpret_cast<LPCSTR>(uintptr_t{5})), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "InitializeSRWLock"), nullptr);

    // Only kernel32.dll is loadable; other names, suffixed names and null all fail.
    EXPECT_EQ(LoadLibraryA("user32.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA("kernel32.dll.evil"), nullptr);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
}

TEST(SlimLookup, HiddenProcedureIsMissingUntilRestored)
{
    HMODULE kernel = LoadLibraryA("kernel32.dll");
    // Makes GetProcAddress report this one name as absent until PlatformHideProcedure(nullptr) is
    // called.
    PlatformHideProcedure("InitializeSRWLock");
    EXPECT_EQ(GetProcAddress(kernel, "InitializeSRWLock"), nullptr);
    // The others stay: a lock that finds only some of them must fall back.
    EXPECT_NE(GetProcAddress(kernel, "AcquireSRWLockShared"), nullptr);
    // With one of the five missing, the constructor skips initialisation, so a real lock would
    // take the fallback path.
    SlimTestLock partial;
    EXPECT_FALSE(partial.Found());

    PlatformHideProcedure("ReleaseSRWLockShared");
    EXPECT_EQ(GetProcAddress(kernel, "ReleaseSRWLockShared"), nullptr);
    // Null restores every hidden name at once, both of the names hidden here.
    PlatformHideProcedure(nullptr);
    EXPECT_NE(GetProcAddress(kernel, "InitializeSRWLock"), nullptr);
    EXPECT_NE(GetProcAddress(kernel, "ReleaseSRWLockShared"), nullptr);
    // A lock constructed after the restore finds all five again.
    EXPECT_TRUE(SlimTestLock().Found());
}

TEST(SlimLock, AdmitsManySharedHoldersAtOnce)
{
    SlimTestLock lock;
    ASSERT_TRUE(lock.Found());
    Crew crew;
    std::vector<Holder*> holders;
    // Twelve readers, more than the fallback's 8 units, all hold at once, since the slim lock has
    // no reader limit.
    for (int i = 0; i < 12; ++i)
        holders.push_back(Shared(crew, lock));
    EXPECT_TRUE(Eventually([&] {
        for (Holder* holder : holders)
            if (!holder->Holding())
                return false;
        return true;
    }));
}

TEST(SlimLock, StaticallyZeroedLockWorksWithoutInitialisation)
{
    // Static storage starts zeroed, the same state the slim lock's static initialiser gives, so no
    // InitializeSRWLock call is made.
    static SRWLOCK zeroed;
    AcquireSRWLockExclusive(&zeroed);
    ReleaseSRWLockExclusive(&zeroed);
    AcquireSRWLockShared(&zeroed);
    ReleaseSRWLockShared(&zeroed);
}

TEST(FallbackLock, AdmitsEightAndTheNinthWaits)
{
    // Same unit count as MakeLock uses for the fallback.
    FallbackTestLock lock(8);
    ASSERT_TRUE(lock.Created());
    {
        Crew crew;
        std::vector<Holder*> holders;
        for (int i = 0; i < 8; ++i)
            holders.push_back(Shared(crew, lock));
        ASSERT_TRUE(Eventually([&] {
            for (Holder* holder : holders)
                if (!holder->Holding())
                    return false;
            return true;
        }));
        // No unit is left for anyone.
        EXPECT_EQ(WaitForSingleObject(lock.Semaphore(), 0), WAIT_TIMEOUT);

        Holder* ninth = Shared(crew, lock);
        // Waiting for Started first means a false Holding below shows the ninth is blocked, not
        // merely not yet running.
        ASSERT_TRUE(Eventually([&] { return ninth->Started(); }));
        // Gives the ninth time to get through if it could, before checking that it did not.
        LetWaitersRun();
        EXPECT_FALSE(ninth->Holding());

        // Finishing any one holder returns its single unit, which the ninth then takes.
        holders[3]->Finish();
        EXPECT_TRUE(Eventually([&] { return ninth->Holding(); }));
    }
    // Every unit came back.
    LONG previous = -1;
    // The count is back at its maximum of 8, so even one more unit is refused and previous is not
    // filled in.
    EXPECT_FALSE(ReleaseSemaphore(lock.Semaphore(), 1, &previous));
    // This wait drops the count from 8 to 7, so the release below succeeds, reports 7 and restores
    // 8.
    EXPECT_EQ(WaitForSingleObject(lock.Semaphore(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseSemaphore(lock.Semaphore(), 1, &previous));
    EXPECT_EQ(previous, 7);
}

// Parameter true runs a test on the slim lock, false on the fallback with 8 units.
class BothLockModes : public ::testing::TestWithParam<bool> { };

TEST_P(BothLockModes, ExclusiveWaitsForEverySharedHolder)
{
    std::unique_ptr<TestLock> lock = MakeLock(GetParam());
    Crew crew;
    std::vector<Holder*> readers;
    for (int i = 0; i < 3; ++i)
        readers.push_back(Shared(crew, *lock));
    ASSERT_TRUE(Eventually(
        [&] { return readers[0]->Holding() && readers[1]->Holding() && readers[2]->Holding(); }));

    Holder* writer = Exclusive(crew, *lock);
    ASSERT_TRUE(Eventually([&] { return writer->Started(); }));
    // Each pass checks the writer is still blocked while 3 - i readers hold, then lets one go;
    // only after the last does the writer get in. With the fallback, the writer has taken the 5
    // free units and is waiting for the three readers' units.
    for (int i = 0; i < 3; ++i) {
        LetWaitersRun();
        EXPECT_FALSE(writer->Holding()) << "with " << 3 - i << " readers still holding";
        readers[i]->Finish();
    }
    ASSERT_TRUE(Eventually([&] { return writer->Holding(); }));

    // While the writer holds, a new reader waits for it.
    Holder* late = Shared(crew, *lock);
    ASSERT_TRUE(Eventually([&] { return late->Started(); }));
    LetWaitersRun();
    EXPECT_FALSE(late->Holding());
    writer->Finish();
    EXPECT_TRUE(Eventually([&] { return late->Holding(); }));
}

TEST_P(BothLockModes, TwoWritersSerialise)
{
    std::unique_ptr<TestLock> lock = MakeLock(GetParam());
    Crew crew;
    Holder* first = Exclusive(crew, *lock);
    ASSERT_TRUE(Eventually([&] { return first->Holding(); }));
    // The second writer blocks; with the fallback it holds the mutex while waiting for units the
    // first writer still has.
    Holder* second = Exclusive(crew, *lock);
    ASSERT_TRUE(Eventually([&] { return second->Started(); }));
    LetWaitersRun();
    EXPECT_FALSE(second->Holding());
    first->Finish();
    ASSERT_TRUE(Eventually([&] { return second->Holding(); }));
    second->Finish();

    // And the lock is whole again: a reader gets straight in.
    Holder* reader = Shared(crew, *lock);
    EXPECT_TRUE(Eventually([&] { return reader->Holding(); }));
}

TEST_P(BothLockModes, ManyThreadsKeepWritersAlone)
{
    std::unique_ptr<TestLock> lock = MakeLock(GetParam());
    std::atomic<int> readers{0}, writers{0};
    std::atomic<bool> overlap{false};
    long counter = 0;  // written only under the exclusive side; TSan checks that.
    std::vector<std::thread> threads;
    // 12 threads of 200 iterations each mix exclusive and shared entries.
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Exactly one i in every five qualifies per thread, so each thread writes 40
                // times: 12 * 40 = 480 increments in all, the count checked at the end.
                if ((i + t) % 5 == 0) {
                    lock->AcquireExclusive();
                    // fetch_add returns the old value, so non-zero means another writer was
                    // inside; any reader inside also breaks exclusivity.
                    if (writers.fetch_add(1) != 0 || readers.load() != 0)
                        overlap = true;
                    ++counter;
                    writers.fetch_sub(1);
                    lock->ReleaseExclusive();
                } else {
                    lock->AcquireShared();
                    readers.fetch_add(1);
                    // A writer counted while this reader holds means the lock let both sides in.
                    if (writers.load() != 0)
                        overlap = true;
                    // Reading through a volatile keeps the load, giving the race detector a read
                    // that would conflict with any unguarded increment.
                    volatile long seen = counter;
                    (void)seen;
                    readers.fetch_sub(1);
                    lock->ReleaseShared();
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(counter, 12 * 40);
}

INSTANTIATE_TEST_SUITE_P(Modes, BothLockModes, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the instances Slim and Fallback in test output instead of 0
                             // and 1.
                             return info.param ? "Slim" : "Fallback";
                         });

TEST(Semaphore, CountsUnitsAndRefusesToPassItsMaximum)
{
    // Two units free, of a maximum of three.
    HANDLE semaphore = CreateSemaphoreA(nullptr, 2, 3, nullptr);
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(WaitForSingleObject(semaphore, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    // Both units are taken, so a zero-timeout wait reports a timeout rather than blocking.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    // 0 + 3 reaches the maximum exactly and is allowed.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
    EXPECT_EQ(previous, 0);
    previous = -1;
    // 3 + 1 would pass the maximum: the call fails with ERROR_TOO_MANY_POSTS and leaves previous
    // untouched.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(previous, -1);
    // A release of zero units is refused too.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    EXPECT_TRUE(CloseHandle(semaphore));
    // A closed handle is no longer valid, so waiting on it fails.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_FAILED);

    // Creation refuses a start above the maximum, a maximum of zero, and any name.
    EXPECT_EQ(CreateSemaphoreA(nullptr, 4, 3, nullptr), nullptr);
    EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 0, nullptr), nullptr);
    EXPECT_EQ(CreateSemaphoreA(nullptr, 1, 1, "Global\\named"), nullptr);
}

TEST(Semaphore, ReleaseOfSeveralUnitsWakesSeveralWaiters)
{
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 8, nullptr);
    ASSERT_NE(semaphore, nullptr);
    // Each waiter gives up after a generous bound, so a release that wakes too few fails
    // the test instead of hanging it.
    constexpr DWORD Deadline = 30000;
    std::atomic<int> through{0};
    // Preset to WAIT_FAILED so a waiter that never writes its slot still fails the check; each
    // waiter captures its own element by reference.
    std::vector<DWORD> results(5, WAIT_FAILED);
    std::vector<std::thread> waiters;
    for (DWORD& result : results)
        waiters.emplace_back([&] {
            result = WaitForSingleObject(semaphore, Deadline);
            if (result == WAIT_OBJECT_0)
                ++through;
        });
    // One call with 5 units must wake all five waiters, not just one.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 5, nullptr));
    for (auto& waiter : waiters)
        waiter.join();
    for (DWORD result : results)
        ASSERT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(through, 5);
    CloseHandle(semaphore);
}

TEST(Mutex, OwnedByTheWaitingThread)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    // The creating thread now owns the mutex.
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    // The owner may take it again and must give it back as often.
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);

    std::atomic<bool> otherReleased{true};
    // A thread that does not own the mutex cannot release it, even while the owner holds it.
    std::thread([&] { otherReleased = ReleaseMutex(mutex) != FALSE; }).join();
    EXPECT_FALSE(otherReleased);

    {
        Crew crew;
        Holder* other =
            &crew.Add([&] { WaitForSingleObject(mutex, INFINITE); }, [&] { ReleaseMutex(mutex); });
        ASSERT_TRUE(Eventually([&] { return other->Started(); }));
        // The owner took it twice, so the first release leaves it still owned and the other waiter
        // stays blocked.
        EXPECT_TRUE(ReleaseMutex(mutex));
        LetWaitersRun();
        EXPECT_FALSE(other->Holding());
        // The second release frees the mutex, and the waiting holder takes it.
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_TRUE(Eventually([&] { return other->Holding(); }));
        // Now owned by the other thread, so the main thread cannot take it, not even as a repeated
        // acquisition.
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    }
    // The main thread no longer owns the mutex.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    EXPECT_TRUE(CloseHandle(mutex));
    // After close the handle is invalid and the release fails.
    EXPECT_FALSE(ReleaseMutex(mutex));

    // TRUE makes the creating thread the owner once, so exactly one release succeeds.
    HANDLE owned = CreateMutexA(nullptr, TRUE, nullptr);
    EXPECT_TRUE(ReleaseMutex(owned));
    EXPECT_FALSE(ReleaseMutex(owned));
    EXPECT_TRUE(CloseHandle(owned));
}

TEST(Handles, CreatedWaitedAndClosedFromManyThreads)
{
    // One handle table serves every thread; each handle stays its own object.
    HANDLE shared = CreateSemaphoreA(nullptr, 4, 4, nullptr);
    ASSERT_NE(shared, nullptr);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Eight threads of 200 rounds each create, use and close handles concurrently.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // The mutex starts owned by this thread and is released below; the semaphore
                // starts empty with room for one unit.
                HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
                HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, nullptr);
                // Distinct objects must get distinct handles.
                if (mutex == nullptr || semaphore == nullptr || mutex == semaphore)
                    ++failures;
                if (!ReleaseSemaphore(semaphore, 1, nullptr) ||
                    WaitForSingleObject(semaphore, 0) != WAIT_OBJECT_0)
                    ++failures;
                if (!ReleaseMutex(mutex))
                    ++failures;
                // Four units shared by eight threads: at most four threads are inside at once, and
                // each returns its unit.
                if (WaitForSingleObject(shared, INFINITE) != WAIT_OBJECT_0)
                    ++failures;
                if (!ReleaseSemaphore(shared, 1, nullptr))
                    ++failures;
                if (!CloseHandle(mutex) || !CloseHandle(semaphore))
                    ++failures;
                // Closing the same handle a second time must fail.
                if (CloseHandle(mutex))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(CloseHandle(shared));
}
