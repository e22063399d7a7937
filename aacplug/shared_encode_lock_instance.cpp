// The process-wide instance: built as the library is loaded, closed as it is unloaded.
#include "shared_encode_lock.h"

namespace {

SharedEncodeLock TheLock(8);

struct SharedEncodeLockFinaliser {
    ~SharedEncodeLockFinaliser() { TheLock.Close(); }
} Finaliser;

}  // namespace

SharedEncodeLock& TheSharedEncodeLock()
{
    return TheLock;
}
