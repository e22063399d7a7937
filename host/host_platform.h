// What the host needs of the system: loading plug-in libraries, its own folder, the
// interrupt from the terminal and the command line. One implementation per platform
// (host_platform_posix.cpp, host_platform_win32.cpp), chosen by the build.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace riplhost::platform {

// Null on failure, with error set to the system's reason.
void* OpenLibrary(const std::string& path, std::string& error);
// An entry point by its linkage name as this build's compiler gives it; null when missing.
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);
// Opens a regular file for reading by its UTF-8 name, with its size; null with error set
// when it is missing, not a regular file or cannot be opened. missing, when given, tells
// a name that does not exist apart from one that exists but cannot be read.
FILE* OpenRegularFile(const std::string& path, uint64_t& size, std::string& error,
                      bool* missing = nullptr);
// Writes a whole file under a temporary name beside it, flushed to the disk, and renames it
// over path; false with error set to what failed on failure (the temporary file is removed
// then).
bool ReplaceFileContents(const std::string& path, const void* data, size_t size,
                         std::string& error);
// Whether another process holds the file at path as its working file, the way the plug-ins
// hold theirs while they write (a lock here, a handle that shares nothing on Windows). False
// when the file is missing, is a link, or nobody holds it.
bool HeldByAnotherProcess(const std::string& path);
// Whether a byte of a UTF-8 file name is one that no file name here may hold: a folder
// separator, and on Windows also a drive's colon, the wildcards and control characters.
bool ForbiddenInFileName(char c);
// Whether the system keeps this file name (without folder) for a device, so that a file of
// that name cannot be made: on Windows CON, NUL, COM1... with any extension; none here.
bool ReservedForDevice(const std::string& fileName);
// What the system tells of a folder that files are written in, after a write in it failed.
struct FolderRoom {
    bool readOnlyFileSystem = false;
    bool writable = true;  // whether this process may create files in it, as far as known
    std::optional<uint64_t> freeBytes;  // the room this process may fill, when told
    std::optional<uint64_t> freeFiles;  // new files the file system has room for, when counted
};
// False when the folder cannot be looked at.
bool LookAtFolder(const std::string& folder, FolderRoom& room);

// Output paths by the system's own rules (UTF-8 paths throughout).
// Whether c separates folders: '/' here; '\' and '/' on Windows.
bool IsPathSeparator(char c);
// The separator the system puts between folders.
char PathSeparator();
// The length of path's folder part with its last separator (on Windows also a drive such
// as "D:" before a bare name); the rest is the file's own name.
size_t FolderPartLength(const std::string& path);
// A file name as the system stores it: on Windows without the trailing dots and spaces it
// drops; unchanged here.
std::string StoredFileName(const std::string& name);
// The absolute path the system resolves path to when it creates a file there: here from
// the current folder, with "." and ".." taken out; on Windows as GetFullPathNameW resolves
// it (network paths, "\\?\" paths, a drive's own current folder, the trailing dots and
// spaces of the last name dropped). False with error set when there is none.
bool AbsolutePath(const std::string& path, std::string& absolute, std::string& error);
// Whether two absolute paths (as AbsolutePath gives them) name one file by the system's
// comparison of names: equal bytes here; equal but for letter case on Windows. Names that
// a file system compares otherwise are found by IdentityOf.
bool SameFileName(const std::string& a, const std::string& b);
// Whether path is an existing folder (or a link to one).
bool IsFolder(const std::string& path);
// Which file a name refers to: the file system and the file's number on it.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of the file at path; none when it is missing or cannot be looked at. A
// symbolic link is followed with followLinks, else it is the file itself.
std::optional<FileIdentity> IdentityOf(const std::string& path, bool followLinks);
// Moves a file's position by a 64-bit offset, as fseek's origin says; false on failure.
bool SeekFile(FILE* file, int64_t offset, int origin);
// The folder under which the user's settings of programs live (UTF-8).
std::string UserSettingsBase();
// The file name of a plug-in library: "libaacplug.so" here, "aacplug.dll" on Windows.
std::string LibraryFileName(const std::string& plugin);
// The folder of the running program; empty when unknown.
std::string ExecutableFolder();
// Calls RequestInterrupt when the user interrupts (Ctrl-C) or the system asks the program
// to end.
void InstallInterruptHandlers();
bool StderrIsTerminal();

}  // namespace riplhost::platform

// The program itself, given its arguments as UTF-8 (without the program name).
int RiplhostMain(std::vector<std::string> args);
