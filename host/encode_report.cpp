/*
 * Prints each encode's outcome in request order and folds all outcomes into one exit status, where
 * interrupted outranks failed.
 */
#include "encode_report.h"

#include <cstdio>

#include "command_status.h"

namespace riplhost {

int ReportOutcomes(const std::vector<std::string>& inputs, const std::vector<std::string>& bases,
                   const std::string& extension, const std::vector<EncodeOutcome>& outcomes)
{
    // Only what was abandoned counts: a file written whole is a success even when the
    // interrupt came while it was being finished.
    int status = ExitOk;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const auto& outcome = outcomes[i];
        // bases and inputs are indexed by the outcome's position, so both must hold at least as
        // many entries as outcomes.
        const std::string output = bases[i] + extension;
        if (outcome.ok) {
            std::printf("%s -> %s\n", inputs[i].c_str(), output.c_str());
            if (outcome.interruptedWhileFinishing)
                PrintError(inputs[i] + ": the interrupt came while " + output +
                           " was being finished; it was written whole");
            continue;
        }
        if (outcome.outOfMemory)
            PrintError(inputs[i] +
                       ": out of memory; the encode was abandoned and its partial output "
                       "discarded");
        else if (outcome.message.empty())
            PrintError(inputs[i] + ": not encoded (interrupted)");
        else
            PrintError(outcome.message);
        // An empty message without out-of-memory is the default outcome of an encode never
        // started; for example, failed then never started gives ExitFailed, then ExitInterrupted,
        // which later failures leave alone.
        if (outcome.interrupted || (outcome.message.empty() && !outcome.outOfMemory))
            status = ExitInterrupted;
        else if (status == ExitOk)
            status = ExitFailed;
    }
    return status;
}

}  // namespace riplhost
