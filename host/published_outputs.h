// The files one run has written, so that no later encode of the run replaces one of them:
// where the file system takes two names for one file (letter case on a file system that
// ignores it), the file's identity finds what the names do not.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "host_platform.h"

namespace riplhost {

class PublishedOutputs {
public:
    // Held from an encode's look at its output name until the plug-in's open has returned:
    // no encode publishes a file meanwhile, so the look stays true until the working file
    // is held (and a second writer of it is refused).
    std::unique_lock<std::shared_mutex> holdForOpen() { return std::unique_lock(order_); }
    // Held while an encode finishes and its file is recorded.
    std::shared_lock<std::shared_mutex> holdForFinish() { return std::shared_lock(order_); }

    // Empty when finalName refers to no file this run wrote; else why the encode of input
    // to finalName would replace one.
    std::string refusal(const std::string& input, const std::string& finalName) const;
    // Records the file an encode has written.
    void add(const std::string& input, const std::string& finalName);

private:
    struct Written {
        platform::FileIdentity file;
        std::string input, finalName;
    };
    std::shared_mutex order_;
    mutable std::mutex listMutex_;
    std::vector<Written> written_;
};

}  // namespace riplhost
