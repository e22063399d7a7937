/*
 * Workers share one next-request index under a lock, each taking the next until all are taken or
 * an interrupt is requested, and each writes its outcome into that request's slot. A process-wide
 * count of open encodes lets WaitUntilEncodesClosed block until every taken encode has returned.
 */
#include "encode_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace riplhost {
namespace {

std::mutex openMutex;
std::condition_variable allClosed;
unsigned openEncodes = 0;

// Counts an encode open from before it is taken until RunEncode has returned.
struct OpenEncode {
    OpenEncode()
    {
        std::lock_guard lock(openMutex);
        ++openEncodes;
    }
    ~OpenEncode()
    {
        std::lock_guard lock(openMutex);
        if (--openEncodes == 0)
            allClosed.notify_all();
    }
};

}  // namespace

std::vector<EncodeOutcome> RunEncodePool(const std::vector<EncodeRequest>& requests, unsigned jobs,
                                         ProgressCounters& progress)
{
    std::vector<EncodeOutcome> outcomes(requests.size());
    std::mutex nextMutex;
    size_t next = 0;
    auto worker = [&] {
        while (true) {
            size_t index;
            // Emplaced under nextMutex and destroyed at the end of the iteration, so the count
            // covers the encode from its taking until RunEncode returns.
            std::optional<OpenEncode> open;
            {
                std::lock_guard lock(nextMutex);
                if (next >= requests.size() || InterruptRequested())
                    return;
                index = next++;
                open.emplace();
            }
            outcomes[index] = RunEncode(requests[index], progress);
        }
    };
    // With jobs 0 or 1, or a single request, no thread is started and the caller runs the worker
    // itself.
    const unsigned threads = std::min<unsigned>(jobs, unsigned(requests.size()));
    std::vector<std::thread> pool;
    if (threads > 1) {
        pool.reserve(threads);
        // A thread the system cannot start (no memory for its stack, the process limit)
        // leaves its share to the others.
        for (unsigned t = 0; t < threads; ++t) {
            try {
                pool.emplace_back(worker);
            } catch (const std::exception&) {
                break;
            }
        }
    }
    if (pool.empty())
        worker();
    for (auto& thread : pool)
        thread.join();
    return outcomes;
}

bool WaitUntilEncodesClosed(std::chrono::milliseconds limit)
{
    std::unique_lock lock(openMutex);
    // True at once when no encode is open; false when the limit passes first.
    return allClosed.wait_for(lock, limit, [] { return openEncodes == 0; });
}

}  // namespace riplhost
