// A fresh temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "common/temp_folder.h"

class TempFolder : public testcommon::TempFolder {
public:
    const std::filesystem::path& Path() const { return path(); }
    // The folder's path widened character by character (temporary paths are ASCII).
    std::wstring WidePath() const
    {
        std::string narrow = path().string();
        return std::wstring(narrow.begin(), narrow.end());
    }
};
