#include "encode_report.h"

#include <cstdio>

#include "command_status.h"

namespace riplhost {

int ReportOutcomes(const std::vector<std::string>& inputs, const std::vector<std::string>& bases,
                   const std::string& extension, const std::vector<EncodeOutcome>& outcomes)
{
    int status = ExitOk;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const auto& outcome = outcomes[i];
        if (outcome.ok) {
            std::printf("%s -> %s%s\n", inputs[i].c_str(), bases[i].c_str(), extension.c_str());
        } else if (outcome.message.empty()) {
            PrintError(inputs[i] + ": not encoded (interrupted)");
            status = ExitInterrupted;
        } else {
            PrintError(outcome.message);
            if (outcome.interrupted)
                status = ExitInterrupted;
            else if (status == ExitOk)
                status = ExitFailed;
        }
    }
    if (InterruptRequested())
        status = ExitInterrupted;
    return status;
}

}  // namespace riplhost
