// The process-wide instance: built as the library is loaded, closed by its destructor as
// the library is unloaded.
#include "shared_encode_lock.h"

namespace {

SharedEncodeLock TheLock(8, GetProcAddress);

}  // namespace

SharedEncodeLock& TheSharedEncodeLock()
{
    return TheLock;
}
