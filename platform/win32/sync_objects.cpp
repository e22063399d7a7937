// Unnamed mutexes and counting semaphores, and waiting on them.
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "win32/kernel_objects.h"

namespace win32layer {
namespace {

// Base of the waitable objects. Subclasses keep their state under guard_, and Available and Take
// are only called with it held, so a check and the take after it happen as one step.
class Waitable : public KernelObject {
public:
    // Takes the object for the calling thread; false when the time ran out first.
    bool Wait(DWORD milliseconds)
    {
        std::unique_lock<std::mutex> hold(guard_);
        // The predicate is checked again after every wakeup, so a spurious wakeup sends the thread
        // back to waiting. wait_for answers the predicate's last value, which is false only when
        // time ran out with the object still unavailable.
        auto ready = [this] { return Available(); };
        if (milliseconds == INFINITE) {
            changed_.wait(hold, ready);
        } else if (!changed_.wait_for(hold, std::chrono::milliseconds(milliseconds), ready)) {
            return false;
        }
        Take();
        return true;
    }

protected:
    virtual bool Available() const = 0;
    virtual void Take() = 0;

    std::mutex guard_;
    std::condition_variable changed_;
};

// A Windows mutex: owned by one thread, which may take it again and must release it
// as often as it took it.
class MutexObject : public Waitable {
public:
    // Takes the mutex for the creating thread with depth 1. No lock is needed, as no other thread
    // can reach the object yet.
    explicit MutexObject(bool initiallyOwned)
    {
        if (initiallyOwned)
            Take();
    }

    bool Release()
    {
        std::lock_guard<std::mutex> hold(guard_);
        if (depth_ == 0 || owner_ != std::this_thread::get_id())
            return false;
        // Only the last of nested releases frees the mutex. Taken twice, the first Release leaves
        // depth 1 and the owner; the second clears the owner and wakes one waiter, which is enough
        // because only one thread can take it.
        if (--depth_ == 0) {
            owner_ = std::thread::id();
            changed_.notify_one();
        }
        return true;
    }

private:
    // The owner passes too, so a thread that holds the mutex takes it again and only deepens the
    // count.
    bool Available() const override { return depth_ == 0 || owner_ == std::this_thread::get_id(); }
    void Take() override
    {
        owner_ = std::this_thread::get_id();
        ++depth_;
    }

    std::thread::id owner_;
    unsigned long depth_ = 0;
};

class SemaphoreObject : public Waitable {
public:
    SemaphoreObject(LONG initialCount, LONG maximumCount)
        : count_(initialCount), maximum_(maximumCount)
    {
    }

    // Gives back units; refuses (changing nothing) a release that would pass the maximum.
    bool Release(LONG units, LONG* previousCount)
    {
        std::lock_guard<std::mutex> hold(guard_);
        // Comparing with the room left avoids overflowing count_ + units: with maximum 5 and count
        // 3, releasing 3 is refused (3 > 2), while releasing 2 brings the count to 5.
        if (units > maximum_ - count_)
            return false;
        if (previousCount != nullptr)
            *previousCount = count_;
        count_ += units;
        // All waiters are woken because several units can satisfy several of them; each checks
        // count_ again under the lock.
        changed_.notify_all();
        return true;
    }

private:
    bool Available() const override { return count_ > 0; }
    void Take() override { --count_; }

    LONG count_;
    const LONG maximum_;
};

}  // namespace
}  // namespace win32layer

using namespace win32layer;

extern "C" HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES /*security*/, BOOL initialOwner, LPCSTR name)
{
    // Named objects would be shared between processes; nothing here needs them.
    if (name != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return AddObject(std::make_shared<MutexObject>(initialOwner != FALSE));
}

extern "C" HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES /*security*/, LONG initialCount,
                                   LONG maximumCount, LPCSTR name)
{
    // An initial count of 0 with maximum 1 is accepted. A maximum of 0 or less, a negative initial
    // count or one above the maximum is refused, and nothing is created.
    if (name != nullptr || maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return AddObject(std::make_shared<SemaphoreObject>(initialCount, maximumCount));
}

extern "C" DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    // The local shared_ptr keeps the object alive for the whole wait.
    std::shared_ptr<Waitable> object = FindObjectOf<Waitable>(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

extern "C" BOOL ReleaseMutex(HANDLE mutex)
{
    std::shared_ptr<MutexObject> object = FindObjectOf<MutexObject>(mutex);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!object->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount)
{
    std::shared_ptr<SemaphoreObject> object = FindObjectOf<SemaphoreObject>(semaphore);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Zero or negative counts are refused before the semaphore is touched, since its Release only
    // checks for passing the maximum.
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!object->Release(releaseCount, previousCount)) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    return TRUE;
}
