// The objects behind this layer's handles and the process-wide table that hands them out.
#pragma once

#include <memory>

#include "win32/win32.h"

namespace win32layer {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Runs when the last handle is closed; false when the object could not be released
    // cleanly (a file whose close failed).
    virtual bool Close() { return true; }
};

// Handles are table keys, never addresses: a stale or foreign handle finds nothing
// rather than freed memory.
HANDLE AddObject(std::shared_ptr<KernelObject> object);
// The object behind the handle, kept alive for the caller even if another thread
// closes the handle meanwhile; null when the handle is unknown.
std::shared_ptr<KernelObject> FindObject(HANDLE handle);
std::shared_ptr<KernelObject> RemoveObject(HANDLE handle);

template <typename Kind>
std::shared_ptr<Kind> FindObjectOf(HANDLE handle)
{
    return std::dynamic_pointer_cast<Kind>(FindObject(handle));
}

// Records errno of a failed system call as the thread's last error.
void SetLastErrorFromErrno(int error);

}  // namespace win32layer
