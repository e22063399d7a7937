#include "encode_pool.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace riplhost {

std::vector<EncodeOutcome> RunEncodePool(const std::vector<EncodeRequest>& requests, unsigned jobs,
                                         ProgressCounters& progress) {
    std::vector<EncodeOutcome> outcomes(requests.size());
    std::mutex nextMutex;
    size_t next = 0;
    auto worker = [&] {
        while (true) {
            size_t index;
            {
                std::lock_guard lock(nextMutex);
                if (next >= requests.size() || InterruptRequested()) return;
                index = next++;
            }
            outcomes[index] = RunEncode(requests[index], progress);
        }
    };
    const unsigned threads = std::min<unsigned>(jobs, unsigned(requests.size()));
    if (threads <= 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
        for (auto& thread : pool) thread.join();
    }
    return outcomes;
}

}  // namespace riplhost
