#include "temp_folder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testcommon {

TempFolder::TempFolder()
{
    // Made without mkdtemp so that the Windows build's tests share it: creating the folder
    // is what claims the name, so two tests never get the same one.
    static std::mt19937_64 names{std::random_device{}()};
    static std::mutex namesLock;
    const fs::path parent = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t draw;
        {
            std::lock_guard<std::mutex> hold(namesLock);
            draw = names();
        }
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(draw));
        const fs::path candidate = parent / (std::string("tolvana-test-") + suffix);
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            // Only the test's own user may look inside, as with mkdtemp.
            fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder under " + parent.string());
}

TempFolder::~TempFolder()
{
    // TEST_KEEP_FILES (or AACPLUG_TEST_KEEP) keeps the files for a look after a failure.
    if (std::getenv("TEST_KEEP_FILES") || std::getenv("AACPLUG_TEST_KEEP"))
        return;
    std::error_code ignored;
    // A test may leave a folder without write or search permission behind.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto entry = fs::recursive_directory_iterator(path_, ignored);
         entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
        if (entry->is_directory(ignored))
            fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::Listing() const
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path_))
        names.push_back(fs::relative(entry.path(), path_).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::set<std::string> FilesBelow(const std::filesystem::path& dir)
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_directory())
            files.insert(std::filesystem::relative(entry.path(), dir).string());
    }
    return files;
}

}  // namespace testcommon
