/*
 * Draws a percent-and-speed line on stderr from a background thread, which reads the shared
 * counters every 250 ms until the destructor sets stop_ and joins it. The destructor then clears
 * the line.
 */
#include "progress_line.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "host_platform.h"

namespace riplhost {

ProgressLine::ProgressLine(ProgressCounters& counters) : counters_(counters)
{
    // Off a terminal no thread starts, so the destructor finds nothing joinable and prints
    // nothing.
    if (!platform::StderrIsTerminal())
        return;
    start_ = std::chrono::steady_clock::now();
    // Without a thread for it (no memory for its stack) the encodes run without the line.
    try {
        thread_ = std::thread([this] { loop(); });
    } catch (const std::exception&) {
    }
}

ProgressLine::~ProgressLine()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
        std::fprintf(stderr, "\r\033[K");
    }
}

void ProgressLine::loop()
{
    std::unique_lock lock(mutex_);
    // With the predicate, wait_for returns true once stop_ is set, which ends the loop; a timeout
    // returns false and draws the line once.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; })) {
        const double total = double(counters_.totalMicros.load());
        const double done = double(counters_.doneMicros.load());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double percent = total > 0 ? std::min(100.0, 100.0 * done / total) : 0.0;
        // Speed is audio seconds per wall-clock second; e.g. 60 s encoded in 4 s gives 15.0x.
        const double speed = seconds > 0 ? done / 1e6 / seconds : 0.0;
        std::fprintf(stderr, "\r\033[K%5.1f%%  %.1fx realtime", percent, speed);
        std::fflush(stderr);
    }
}

}  // namespace riplhost
