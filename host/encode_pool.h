// The encodes of one run on up to N threads at once.
#pragma once

#include <vector>

#include "encode_job.h"

namespace riplhost {

// Runs every request, in their order, on up to jobs threads; no new encode starts once
// the user interrupts. The outcomes in the order of the requests (a default outcome for
// an encode never started).
std::vector<EncodeOutcome> RunEncodePool(const std::vector<EncodeRequest>& requests, unsigned jobs,
                                         ProgressCounters& progress);

}  // namespace riplhost
