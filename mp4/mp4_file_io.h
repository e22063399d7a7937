// Checked file access: every short read or write, failed seek or failed close
// raises MP4Error, so a full disk is never taken for success.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mp4_native_file.h"

// A closed file of MP4OutputFile::OpenNew, still held: the hold keeps every other
// run from taking the name until the file is removed (mp4native::RemoveHeld).
struct MP4HeldFile {
    std::string name;
    mp4native::Hold hold;
};

class MP4OutputFile {
public:
    MP4OutputFile() = default;
    ~MP4OutputFile();
    MP4OutputFile(const MP4OutputFile&) = delete;
    MP4OutputFile& operator=(const MP4OutputFile&) = delete;

    // Creates a file that must not exist yet (false when it does, a symbolic link
    // included) and holds it until this object lets it go: while held,
    // RemoveAbandoned leaves it alone. A held file that is neither committed nor
    // handed over is removed on destruction.
    bool OpenNew(const std::string& name);
    // Finishes the file made by OpenNew, writes it through to the disk and renames
    // it over `finalName`.
    void CommitAs(const std::string& finalName);
    // Closes the file made by OpenNew and hands its hold to the caller, who now
    // owns both the file and the hold.
    MP4HeldFile CloseAndHandOver();
    // Clears `name` for OpenNew by the leftover rule of mp4native::RemoveAbandoned: a
    // file that a live OpenNew holds stays, a killed writer's goes, a folder stays,
    // anything else goes as itself. Where the file system keeps no locks, `untold`
    // says what becomes of a file whose holder cannot be told.
    static mp4native::Leftover
    RemoveAbandoned(const std::string& name,
                    mp4native::UntoldOwner untold = mp4native::UntoldOwner::Keep);
    uint64_t Position() const { return position_; }
    void Write(const void* data, size_t count);
    // Moves on by `count` bytes without writing them (a hole in a sparse file).
    void SkipAhead(uint64_t count);
    // Writes over earlier bytes and comes back to the end.
    void WriteAt(uint64_t offset, const void* data, size_t count);
    // Appends `size` bytes of `input` from `offset` (in the kernel where it can).
    void CopyFrom(class MP4InputFile& input, uint64_t offset, uint64_t size);
    // Flushes and closes; throws when anything did not reach the file.
    void Close();
    // Closes without checking (after a failure); a file of OpenNew goes with it.
    void Abandon();

private:
    void Release();
    FILE* file_ = nullptr;
    uint64_t position_ = 0;
    // A file of OpenNew: its name and the hold that lasts after the stream is
    // closed, until the file is renamed or removed.
    std::string heldName_;
    mp4native::Hold hold_ = mp4native::NoHold;
};

class MP4InputFile {
public:
    MP4InputFile() = default;
    ~MP4InputFile();
    MP4InputFile(const MP4InputFile&) = delete;
    MP4InputFile& operator=(const MP4InputFile&) = delete;

    void Open(const std::string& name);
    uint64_t Size() const { return size_; }
    void ReadAt(uint64_t offset, void* data, size_t count);

private:
    friend class MP4OutputFile;
    static constexpr size_t ReadWindow = 64 * 1024;
    void ReadDirect(uint64_t offset, void* data, size_t count);
    FILE* file_ = nullptr;
    uint64_t size_ = 0;
    std::vector<uint8_t> window_;
    uint64_t windowStart_ = 0;
};
