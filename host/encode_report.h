// What riplhost says about the encodes of one run once they are over.
#pragma once

#include <string>
#include <vector>

#include "encode_job.h"

namespace riplhost {

// Prints "INPUT -> OUTPUT" on stdout for each written file and each failure on stderr,
// in input order; returns the run's exit status: interrupted (an encode abandoned or never
// started because of the interrupt) over failed over success.
int ReportOutcomes(const std::vector<std::string>& inputs, const std::vector<std::string>& bases,
                   const std::string& extension, const std::vector<EncodeOutcome>& outcomes);

}  // namespace riplhost
