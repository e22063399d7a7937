// The progress line on a terminal while encodes run: percent done and speed, redrawn
// four times a second on stderr and cleared at the end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "encode_job.h"

namespace riplhost {

class ProgressLine {
public:
    // Draws nothing when stderr is not a terminal.
    explicit ProgressLine(ProgressCounters& counters);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    void loop();

    ProgressCounters& counters_;
    std::chrono::steady_clock::time_point start_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
};

}  // namespace riplhost
