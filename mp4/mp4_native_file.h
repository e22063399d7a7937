// The operating system's file calls the library makes, one implementation per platform
// (mp4_native_file_posix.cpp, mp4_native_file_win32.cpp), chosen by the build. Names are
// UTF-8; offsets and sizes are 64-bit everywhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace mp4native {

// Creates the file or empties an existing one; null on failure.
FILE* OpenForWriting(const std::string& name);
// A hold on a file of OpenNewHeld: while it lasts, RemoveAbandoned leaves the file alone; the
// system drops it when the process dies.
using Hold = intptr_t;
constexpr Hold NoHold = -1;
// Creates a file that must not exist yet and holds it: null with taken set when the name
// exists or another run got in between; null with taken clear on failure (nothing is left
// at the name then). A symbolic link at the name counts as existing and is never followed.
// Where the file system keeps no locks the file is created all the same: the hold then
// still names the file (for RemoveHeld) but keeps nobody away.
FILE* OpenNewHeld(const std::string& name, bool& taken, Hold& hold);
void ReleaseHold(Hold& hold);
// What RemoveAbandoned does with a file whose holder it cannot tell, on a file system that
// keeps no locks: leave it, or take it for a killed run's.
enum class UntoldOwner { Keep, Remove };
// What RemoveAbandoned found at a name.
enum class Leftover {
    None,    // nothing stands there now: it was removed, or there was nothing
    Held,    // a file that a live run holds, left alone
    Untold,  // a file whose holder the file system cannot tell, left alone (UntoldOwner::Keep)
    Kept,    // a folder, or something that could not be looked at or removed
};
// The one rule for whatever stands at a name a run is about to create: the working names of
// both containers and the optimise pass's names. Only a regular file can be a run's, so only
// a regular file can be held: one that a live run holds stays, one nobody holds goes (a hard
// link loses this name only; the file's other names keep it as it is). A folder is never
// emptied or removed. Anything else is no run's and goes as itself, never opened or
// followed: a symbolic link (dangling or not, to a file or a folder), a FIFO, a socket, a
// device node.
Leftover RemoveAbandoned(const std::string& name, UntoldOwner untold);
// Removes the held file (when name still holds it) and then lets the hold go, so that no
// other run can take the file before it is gone. True when it was removed.
bool RemoveHeld(const std::string& name, Hold& hold);
// Whether the file at name is still the held one.
bool StillNamed(const std::string& name, Hold hold);
FILE* OpenForReading(const std::string& name);
bool Seek(FILE* file, uint64_t offset);
// Writes what the system holds of a flushed stream's file through to the disk.
bool SyncToDisk(FILE* file);
bool SizeOf(FILE* file, uint64_t& size);
// Reads at an offset without using the stream's position: the bytes read, 0 at the end of
// the file, -1 on failure.
int64_t ReadAt(FILE* file, uint64_t offset, void* data, size_t count);
// Appends bytes of one file to another inside the system where it can: the bytes copied
// (offset moves past them), or 0 when the caller must copy them itself.
int64_t CopyRange(FILE* from, uint64_t& offset, FILE* to, size_t count);
// Renames, replacing a file of the new name.
bool RenameReplacing(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& name);
// A number that tells this process from the others running now.
uint32_t ProcessNumber();
// The length of name's folder part with its last separator ("out/" of "out/a.m4a"); 0 for
// a bare file name.
size_t FolderPartLength(const std::string& name);
// The reason the last call of this thread failed.
std::string LastError();

}  // namespace mp4native
