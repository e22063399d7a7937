// The test switch on Windows: a set of procedure names the plug-ins' own look-ups skip.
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
    static HiddenProcedures hidden;
    return hidden;
}

}  // namespace

void PlatformHideProcedure(const char* procName)
{
    HiddenProcedures& hidden = Hidden();
    std::lock_guard<std::mutex> hold(hidden.guard);
    if (procName == nullptr)
        hidden.names.clear();
    else
        hidden.names.insert(procName);
}

bool PlatformProcedureHidden(const char* procName)
{
    // Values below 64K are ordinals, never hidden.
    if (procName == nullptr || reinterpret_cast<uintptr_t>(procName) < 0x10000) return false;
    HiddenProcedures& hidden = Hidden();
    std::lock_guard<std::mutex> hold(hidden.guard);
    return hidden.names.count(procName) != 0;
}
