// The host is a C program: an exception that left an entry point would end its process.
// Each export runs its body behind this barrier, which turns any exception into the
// failure the export answers anyway, once `recover` has released what the call took.
#pragma once

// For a call that takes nothing that could outlive it.
struct NothingToRecover {
    void operator()() const noexcept { }
};

// Runs step; a step cut short by an exception (memory may still be short while an
// encode is being released) is given up rather than let out. False then.
template <typename Step>
bool RunIgnoringExceptions(Step&& step) noexcept
{
    try {
        step();
        return true;
    } catch (...) {
        return false;
    }
}

// body()'s result, or failure when an exception leaves body (after recover ran).
template <typename Result, typename Body, typename Recover = NothingToRecover>
Result ExportBarrier(Result failure, Body&& body, Recover&& recover = {}) noexcept
{
    try {
        return body();
    } catch (...) {
    }
    RunIgnoringExceptions(recover);
    return failure;
}

// The same for an export without a result.
template <typename Body, typename Recover = NothingToRecover>
void ExportBarrierWithoutResult(Body&& body, Recover&& recover = {}) noexcept
{
    try {
        body();
        return;
    } catch (...) {
    }
    RunIgnoringExceptions(recover);
}
