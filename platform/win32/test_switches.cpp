// Test switches: make chosen functions fail so that callers' failure handling can run.
#include <cstring>
#include <map>
#include <string>

#include "win32/user_objects.h"

namespace win32layer {
namespace {

// Shared by ShouldFail and PlatformFailFunction, both under guard. A name absent from armed always
// succeeds.
struct FailureSwitches {
    std::mutex guard;
    // Function name → calls that still succeed before every later one fails.
    std::map<std::string, unsigned> armed;
};

FailureSwitches& Switches()
{
    // Never deleted, so the switches stay usable through static destruction.
    static FailureSwitches* switches = new FailureSwitches;
    return *switches;
}

const char* const SwitchableFunctions[] = {"CreateDialogParamA", "LoadImageA", "GetDIBits",
                                           "SetDIBits"};

}  // namespace

bool ShouldFail(const char* functionName)
{
    FailureSwitches& switches = Switches();
    std::lock_guard<std::mutex> hold(switches.guard);
    auto found = switches.armed.find(functionName);
    if (found == switches.armed.end())
        return false;
    // Armed with 2, the first two calls take the count to 1 and then 0 and succeed. Every call
    // after that fails until the switches are cleared.
    if (found->second == 0)
        return true;
    --found->second;
    return false;
}

}  // namespace win32layer

extern "C" BOOL PlatformFailFunction(const char* functionName, unsigned succeedingCalls)
{
    win32layer::FailureSwitches& switches = win32layer::Switches();
    std::lock_guard<std::mutex> hold(switches.guard);
    if (functionName == nullptr) {
        switches.armed.clear();
        return TRUE;
    }
    // Only the listed names can be armed; an unknown name answers FALSE and changes nothing.
    // Arming a name again replaces its remaining count.
    for (const char* name : win32layer::SwitchableFunctions) {
        if (std::strcmp(name, functionName) == 0) {
            switches.armed[name] = succeedingCalls;
            return TRUE;
        }
    }
    return FALSE;
}
