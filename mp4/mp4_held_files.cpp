#include "mp4_held_files.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace mp4held {
namespace {

struct HeldFiles {
    std::mutex guard;
    std::vector<MP4HeldFile> files;
};

HeldFiles& Files()
{
    // Never destroyed: a plug-in may still close files from another library's finaliser.
    static HeldFiles* files = new HeldFiles;
    return *files;
}

}  // namespace

void Keep(MP4HeldFile file)
{
    HeldFiles& held = Files();
    std::lock_guard<std::mutex> lock(held.guard);
    // A caller that never removes its files (one that keeps them, or deletes them by
    // other means) would otherwise collect holds without end.
    auto stale = std::remove_if(held.files.begin(), held.files.end(), [](MP4HeldFile& kept) {
        if (mp4native::StillNamed(kept.name, kept.hold))
            return false;
        mp4native::ReleaseHold(kept.hold);
        return true;
    });
    held.files.erase(stale, held.files.end());
    try {
        held.files.push_back(std::move(file));
    } catch (...) {
        // No room to keep the hold (push_back left file as it was): the file goes while
        // still held, as after any close that failed, rather than stay with a hold nobody
        // could let go.
        mp4native::RemoveHeld(file.name, file.hold);
        throw;
    }
}

bool Remove(const char* name)
{
    HeldFiles& held = Files();
    std::lock_guard<std::mutex> lock(held.guard);
    auto found = std::find_if(held.files.begin(), held.files.end(),
                              [&](const MP4HeldFile& kept) { return kept.name == name; });
    if (found == held.files.end())
        return false;
    const bool removed = mp4native::RemoveHeld(found->name, found->hold);
    held.files.erase(found);
    return removed;
}

}  // namespace mp4held
