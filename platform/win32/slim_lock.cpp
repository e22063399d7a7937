// The slim reader/writer lock: one pointer-sized word that names a POSIX rwlock.
//
// The word is zero when the lock is fresh (statically zeroed or reset by
// InitializeSRWLock); the rwlock behind it is made on first use. A slim lock has no
// destroy call, so rwlocks are never freed: each stays listed in a process-wide
// store (reachable, so leak checkers stay quiet) until the process ends.
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "win32/win32.h"

namespace {

struct RwlockStore {
    std::mutex guard;
    std::vector<pthread_rwlock_t*> locks;
};

RwlockStore& Store()
{
    static RwlockStore* store = new RwlockStore;
    return *store;
}

pthread_rwlock_t* NewRwlock()
{
    auto* lock = new pthread_rwlock_t;
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    // Like the system's slim lock, a waiting writer is not starved by a stream of readers.
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(lock, &attributes);
    pthread_rwlockattr_destroy(&attributes);
    RwlockStore& store = Store();
    std::lock_guard<std::mutex> hold(store.guard);
    store.locks.push_back(lock);
    return lock;
}

pthread_rwlock_t* RwlockOf(PSRWLOCK lock)
{
    std::atomic_ref<void*> word(lock->Ptr);
    void* current = word.load(std::memory_order_acquire);
    if (current != nullptr)
        return static_cast<pthread_rwlock_t*>(current);
    pthread_rwlock_t* fresh = NewRwlock();
    if (word.compare_exchange_strong(current, fresh, std::memory_order_acq_rel,
                                     std::memory_order_acquire))
        return fresh;
    // Another thread got there first; the spare stays unused in the store.
    return static_cast<pthread_rwlock_t*>(current);
}

}  // namespace

extern "C" void InitializeSRWLock(PSRWLOCK lock)
{
    std::atomic_ref<void*>(lock->Ptr).store(nullptr, std::memory_order_release);
}

extern "C" void AcquireSRWLockShared(PSRWLOCK lock)
{
    pthread_rwlock_rdlock(RwlockOf(lock));
}

extern "C" void ReleaseSRWLockShared(PSRWLOCK lock)
{
    pthread_rwlock_unlock(RwlockOf(lock));
}

extern "C" void AcquireSRWLockExclusive(PSRWLOCK lock)
{
    pthread_rwlock_wrlock(RwlockOf(lock));
}

extern "C" void ReleaseSRWLockExclusive(PSRWLOCK lock)
{
    pthread_rwlock_unlock(RwlockOf(lock));
}
