/*
 * Explains a failed output by looking at the file system after the failure: first a folder at the
 * output or working name, then the nearest existing ancestor of the output, then its room as the
 * platform reports it, and last what stands at the working name. FileBytes reports a file's size
 * or nothing.
 */
#include "file_failure.h"

#include <filesystem>
#include <system_error>

#include "host_platform.h"
#include "text_conversion.h"

namespace riplhost {

namespace fs = std::filesystem;

namespace {

// Errors are ignored, so a missing or unreadable name gives a status that is neither folder nor
// file.
fs::file_status StatusOf(const std::string& path)
{
    std::error_code ignored;
    // A link is looked at itself: the plug-ins replace a link, never follow it.
    return fs::symlink_status(PathOf(path), ignored);
}

// The nearest folder of path that exists (the plug-ins create the missing ones in it), or
// the file that stands where a folder should be; empty when none can be found.
fs::path NearestFolder(const std::string& path, bool& isFile)
{
    isFile = false;
    for (fs::path folder = PathOf(path).parent_path(); !folder.empty();
         folder = folder.parent_path()) {
        std::error_code ignored;
        // Unlike StatusOf this follows links, so a link to a folder counts as a folder. For
        // /a/b/c.m4a with only /a existing, the loop tries /a/b, then returns /a.
        const fs::file_status status = fs::status(folder, ignored);
        if (fs::exists(status)) {
            isFile = !fs::is_directory(status);
            return folder;
        }
        // A root is its own parent; without this check the loop would keep trying it forever.
        if (folder == folder.parent_path())
            break;
    }
    return {};
}

}  // namespace

std::string ExplainFileFailure(const std::string& output, const std::string& working,
                               const RoomNeeded& needed)
{
    if (fs::is_directory(StatusOf(output)))
        return "it is a folder";
    if (fs::is_directory(StatusOf(working)))
        return "its working file " + working + " is a folder";

    bool isFile = false;
    const fs::path nearest = NearestFolder(output, isFile);
    if (nearest.empty())
        return {};
    const std::string folder = Utf8Of(nearest);
    if (isFile)
        return folder + " is a file, not a folder";

    platform::FolderRoom room;
    // When the folder cannot be looked at, only the working-name check below is left.
    if (platform::LookAtFolder(folder, room)) {
        if (room.readOnlyFileSystem)
            return folder + " is on a read-only file system";
        if (!room.writable)
            return "the folder " + folder + " is not writable";
        if (room.freeFiles && *room.freeFiles < needed.files)
            return "no space left on the file system of " + folder + " (no free inodes)";
        if (room.freeBytes && *room.freeBytes < needed.bytes)
            return "no space left on the file system of " + folder;
    }

    const fs::file_status atWorking = StatusOf(working);
    if (fs::exists(atWorking) && !fs::is_regular_file(atWorking) && !fs::is_symlink(atWorking))
        return "its working file " + working + " is not a regular file";
    return {};
}

std::optional<uint64_t> FileBytes(const std::string& path)
{
    std::error_code error;
    const uintmax_t bytes = fs::file_size(PathOf(path), error);
    if (error)
        return std::nullopt;
    return uint64_t(bytes);
}

}  // namespace riplhost
