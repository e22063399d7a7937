// A fresh temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace testcommon {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The folder's path widened character by character, as the host's path arguments come
    // (temporary paths are ASCII).
    std::wstring WidePath() const
    {
        const std::string narrow = path_.string();
        return std::wstring(narrow.begin(), narrow.end());
    }
    // Every file and folder below, as paths relative to the folder, sorted.
    std::vector<std::string> Listing() const;

private:
    std::filesystem::path path_;
};

// The files (not folders) below dir, relative to it.
std::set<std::string> FilesBelow(const std::filesystem::path& dir);

}  // namespace testcommon
