#include "published_outputs.h"

namespace riplhost {

std::string PublishedOutputs::refusal(const std::string& input, const std::string& finalName) const
{
    // The name itself, not a link there: an encode replaces a link, not the file it points to.
    const auto file = platform::IdentityOf(finalName, false);
    if (!file)
        return {};
    std::lock_guard lock(listMutex_);
    for (const auto& earlier : written_) {
        if (earlier.file == *file)
            return input + ": not encoded: its output " + finalName + " is the file " +
                   earlier.finalName + " that this run wrote from " + earlier.input +
                   " (the file system takes both names for one file), which it would replace";
    }
    return {};
}

void PublishedOutputs::add(const std::string& input, const std::string& finalName)
{
    const auto file = platform::IdentityOf(finalName, false);
    if (!file)
        return;
    std::lock_guard lock(listMutex_);
    written_.push_back({*file, input, finalName});
}

}  // namespace riplhost
