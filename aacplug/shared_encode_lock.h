// The plug-in's one process-wide reader/writer lock: shared while an encoder runs,
// exclusive while an encode is being opened (opening an encoder writes tables that
// every running encoder reads). The platform's slim lock when all five of its
// functions can be found; otherwise a mutex plus a counting semaphore of unitCount units.
#pragma once

#include <cstdint>

#include "win32/win32.h"

class SharedEncodeLock {
public:
    // How a function of the system library is found by name: GetProcAddress in the
    // plug-in; a test passes a look-up of its own that can miss a name.
    typedef FARPROC(WINAPI* ProcedureLookup)(HMODULE module, LPCSTR name);

    SharedEncodeLock(uint32_t unitCount, ProcedureLookup lookUp);
    // Closes the fallback's handles: the one instance's as the library is unloaded.
    ~SharedEncodeLock();
    // One lock, one set of handles: a copy would close them twice.
    SharedEncodeLock(const SharedEncodeLock&) = delete;
    SharedEncodeLock& operator=(const SharedEncodeLock&) = delete;

    void AcquireShared();
    void ReleaseShared();
    void AcquireExclusive();
    void ReleaseExclusive();
    // Closes the fallback's handles; a second call (the destructor's) closes nothing.
    void Close();

    bool IsSlim() const { return slim_; }

private:
    typedef void(WINAPI* SrwLockFunction)(PSRWLOCK);

    SrwLockFunction acquireExclusive_ = nullptr;
    SrwLockFunction acquireShared_ = nullptr;
    SrwLockFunction initialize_ = nullptr;
    SrwLockFunction releaseExclusive_ = nullptr;
    SrwLockFunction releaseShared_ = nullptr;
    bool slim_ = false;
    SRWLOCK srwLock_ = {};
    HANDLE mutex_ = nullptr;
    HANDLE semaphore_ = nullptr;
    uint32_t unitCount_ = 0;  // fallback only
};

// The one instance, built with 8 units as the library is loaded and closed as it is
// unloaded.
SharedEncodeLock& TheSharedEncodeLock();

// The lock held shared for the guard's life: no return path can keep it.
class SharedEncodeLockShared {
public:
    explicit SharedEncodeLockShared(SharedEncodeLock& lock) : lock_(lock) { lock_.AcquireShared(); }
    ~SharedEncodeLockShared() { lock_.ReleaseShared(); }
    SharedEncodeLockShared(const SharedEncodeLockShared&) = delete;
    SharedEncodeLockShared& operator=(const SharedEncodeLockShared&) = delete;

private:
    SharedEncodeLock& lock_;
};

// The lock held exclusively for the guard's life.
class SharedEncodeLockExclusive {
public:
    explicit SharedEncodeLockExclusive(SharedEncodeLock& lock) : lock_(lock)
    {
        lock_.AcquireExclusive();
    }
    ~SharedEncodeLockExclusive() { lock_.ReleaseExclusive(); }
    SharedEncodeLockExclusive(const SharedEncodeLockExclusive&) = delete;
    SharedEncodeLockExclusive& operator=(const SharedEncodeLockExclusive&) = delete;

private:
    SharedEncodeLock& lock_;
};
