#include "shared_encode_lock.h"

namespace {

// The system hands out every procedure as FARPROC; going through void (*)() tells the
// compiler that the cast to the procedure's own type is meant.
template <typename Function>
Function ProcedureAs(FARPROC procedure)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(procedure));
}

}  // namespace

SharedEncodeLock::SharedEncodeLock(uint32_t unitCount, ProcedureLookup lookUp)
{
    slim_ = false;
    mutex_ = nullptr;
    semaphore_ = nullptr;

    // The reference to the system library is kept for the life of the process.
    if (HMODULE kernel = LoadLibraryA("kernel32.dll")) {
        acquireExclusive_ = ProcedureAs<SrwLockFunction>(lookUp(kernel, "AcquireSRWLockExclusive"));
        acquireShared_ = ProcedureAs<SrwLockFunction>(lookUp(kernel, "AcquireSRWLockShared"));
        initialize_ = ProcedureAs<SrwLockFunction>(lookUp(kernel, "InitializeSRWLock"));
        releaseExclusive_ = ProcedureAs<SrwLockFunction>(lookUp(kernel, "ReleaseSRWLockExclusive"));
        releaseShared_ = ProcedureAs<SrwLockFunction>(lookUp(kernel, "ReleaseSRWLockShared"));
        if (acquireExclusive_ && acquireShared_ && initialize_ && releaseExclusive_ &&
            releaseShared_) {
            slim_ = true;
            initialize_(&srwLock_);
        }
    }
    if (!slim_) {
        mutex_ = CreateMutexA(nullptr, FALSE, nullptr);
        unitCount_ = unitCount;
        semaphore_ = CreateSemaphoreA(nullptr, static_cast<LONG>(unitCount),
                                      static_cast<LONG>(unitCount), nullptr);
    }
}

void SharedEncodeLock::AcquireShared()
{
    if (slim_)
        acquireShared_(&srwLock_);
    else
        WaitForSingleObject(semaphore_, INFINITE);
}

void SharedEncodeLock::ReleaseShared()
{
    if (slim_)
        releaseShared_(&srwLock_);
    else
        ReleaseSemaphore(semaphore_, 1, nullptr);
}

void SharedEncodeLock::AcquireExclusive()
{
    if (slim_) {
        acquireExclusive_(&srwLock_);
        return;
    }
    // One writer at a time collects units, so two writers never hold part of them each.
    WaitForSingleObject(mutex_, INFINITE);
    for (uint32_t unit = 0; unit < unitCount_; ++unit)
        WaitForSingleObject(semaphore_, INFINITE);
    ReleaseMutex(mutex_);
}

void SharedEncodeLock::ReleaseExclusive()
{
    if (slim_)
        releaseExclusive_(&srwLock_);
    else
        ReleaseSemaphore(semaphore_, static_cast<LONG>(unitCount_), nullptr);
}

SharedEncodeLock::~SharedEncodeLock()
{
    Close();
}

void SharedEncodeLock::Close()
{
    if (mutex_)
        CloseHandle(mutex_);
    if (semaphore_)
        CloseHandle(semaphore_);
    mutex_ = nullptr;
    semaphore_ = nullptr;
}
