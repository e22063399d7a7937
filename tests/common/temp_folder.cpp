#include "temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testcommon {

TempFolder::TempFolder()
{
    std::string pattern = (fs::temp_directory_path() / "tolvana-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("no temporary folder under " + fs::temp_directory_path().string());
    path_ = pattern;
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

}  // namespace testcommon
