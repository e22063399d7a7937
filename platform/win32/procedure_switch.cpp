// The test switch: a set of procedure names that this layer's GetProcAddress does not find.
#include <mutex>
#include <set>
#include <string>

#include "win32/win32.h"

namespace {

struct HiddenProcedures {
    std::mutex guard;
    std::set<std::string> names;
};

HiddenProcedures& Hidden()
{
    // Never destroyed: a library unloaded late may still ask.
    static HiddenProcedures* hidden = new HiddenProcedures;
    return *hidden;
}

}  // namespace

PLATFORM_LAYER_API void PlatformHideProcedure(const char* procName)
{
    HiddenProcedures& hidden = Hidden();
    std::lock_guard<std::mutex> hold(hidden.guard);
    if (procName == nullptr)
        hidden.names.clear();
    else
        hidden.names.insert(procName);
}

PLATFORM_LAYER_API bool PlatformProcedureHidden(const char* procName)
{
    // Values below 64K are ordinals, never hidden.
    if (procName == nullptr || reinterpret_cast<uintptr_t>(procName) < 0x10000)
        return false;
    HiddenProcedures& hidden = Hidden();
    std::lock_guard<std::mutex> hold(hidden.guard);
    return hidden.names.count(procName) != 0;
}
