/*
 * Checked file access for the MPEG-4 writer and reader. MP4OutputFile writes in order through a
 * large stdio buffer and keeps its own position_, which lets WriteAt patch earlier bytes and
 * return to the end, and lets CopyFrom append ranges of an input file. A file made by OpenNew
 * stays held from creation until CommitAs renames it, CloseAndHandOver passes it on, or Abandon or
 * the destructor removes it. MP4InputFile serves small reads from a 64 KiB window and large reads
 * directly; CopyFrom reaches its stream and size as a friend.
 */
#include "mp4_file_io.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mp4_error.h"
#include "mp4_native_file.h"

namespace {
// The stdio buffer size, so that many small box fields reach the system in few large writes.
constexpr size_t StreamBuffer = 256 * 1024;
}

MP4OutputFile::~MP4OutputFile()
{
    // An OpenNew file that was neither committed nor handed over is removed here, along with its
    // hold.
    Abandon();
}

// The hold lets a later run tell a killed writer's file from a live one.
bool MP4OutputFile::OpenNew(const std::string& name)
{
    // The name is copied first: once the file exists nothing may fail before it is held.
    std::string heldName = name;
    bool taken = false;
    file_ = mp4native::OpenNewHeld(name, taken, hold_);
    if (!file_) {
        // taken means the name already exists: the caller gets false instead of an error, so it
        // can choose another name.
        if (taken)
            return false;
        MP4Throw("MP4OutputFile::OpenNew", "cannot create %s: %s", name.c_str(),
                 mp4native::LastError().c_str());
    }
    heldName_ = std::move(heldName);
    // Must follow the open directly, since setvbuf is only allowed before the first operation on
    // the stream.
    std::setvbuf(file_, nullptr, _IOFBF, StreamBuffer);
    position_ = 0;
    return true;
}

void MP4OutputFile::CommitAs(const std::string& finalName)
{
    if (heldName_.empty() || !file_)
        MP4Throw("MP4OutputFile::CommitAs", "no new file to commit");
    // On the disk before it takes the name: a power loss must not leave an empty file
    // where the older one was.
    if (std::fflush(file_) != 0 || !mp4native::SyncToDisk(file_))
        MP4Throw("MP4OutputFile::CommitAs", "cannot write %s through: %s", heldName_.c_str(),
                 mp4native::LastError().c_str());
    // Close throws if the last bytes fail, so a broken file never takes the final name.
    Close();
    if (!mp4native::RenameReplacing(heldName_, finalName))
        MP4Throw("MP4OutputFile::CommitAs", "cannot rename to %s: %s", finalName.c_str(),
                 mp4native::LastError().c_str());
    // Cleared before Release, so that Release only drops the hold and does not remove the file now
    // known as finalName.
    heldName_.clear();
    Release();
}

MP4HeldFile MP4OutputFile::CloseAndHandOver()
{
    if (heldName_.empty())
        MP4Throw("MP4OutputFile::CloseAndHandOver", "no new file to hand over");
    Close();
    MP4HeldFile held = {heldName_, hold_};
    heldName_.clear();
    // The caller owns the hold now: a later Release or the destructor must not let it go or remove
    // the file.
    hold_ = mp4native::NoHold;
    return held;
}

mp4native::Leftover MP4OutputFile::RemoveAbandoned(const std::string& name,
                                                   mp4native::UntoldOwner untold)
{
    return mp4native::RemoveAbandoned(name, untold);
}

void MP4OutputFile::Release()
{
    if (!heldName_.empty())
        mp4native::RemoveHeld(heldName_, hold_);
    heldName_.clear();
    mp4native::ReleaseHold(hold_);
}

void MP4OutputFile::Write(const void* data, size_t count)
{
    if (!file_)
        MP4Throw("MP4OutputFile::Write", "file not open");
    // position_ moves only after a full write; a zero count never touches the stream.
    if (count && std::fwrite(data, 1, count, file_) != count)
        MP4Throw("MP4OutputFile::Write", "write failed: %s", mp4native::LastError().c_str());
    position_ += count;
}

void MP4OutputFile::SkipAhead(uint64_t count)
{
    // Seeks to an absolute offset taken from position_, so the hole is exactly count bytes past
    // the last write.
    if (!file_ || !mp4native::Seek(file_, position_ + count))
        MP4Throw("MP4OutputFile::SkipAhead", "seek failed: %s", mp4native::LastError().c_str());
    position_ += count;
}

void MP4OutputFile::WriteAt(uint64_t offset, const void* data, size_t count)
{
    // Example: at end 1000, WriteAt(8, data, 4) writes bytes 8 to 11, and Write moves position_ to
    // 12; both are then put back to 1000.
    uint64_t end = position_;
    if (!mp4native::Seek(file_, offset))
        MP4Throw("MP4OutputFile::WriteAt", "seek failed: %s", mp4native::LastError().c_str());
    position_ = offset;
    Write(data, count);
    if (!mp4native::Seek(file_, end))
        MP4Throw("MP4OutputFile::WriteAt", "seek failed: %s", mp4native::LastError().c_str());
    position_ = end;
}

void MP4OutputFile::CopyFrom(MP4InputFile& input, uint64_t offset, uint64_t size)
{
    // Written as a subtraction so that offset + size cannot overflow.
    if (offset > input.size_ || size > input.size_ - offset)
        MP4Throw("MP4OutputFile::CopyFrom", "copy past the end of the file");
    // Buffered bytes must reach the file before the system copy writes at the file's own offset.
    if (std::fflush(file_) != 0)
        MP4Throw("MP4OutputFile::CopyFrom", "write failed: %s", mp4native::LastError().c_str());
    while (size) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(size, 1u << 30));
        int64_t copied = mp4native::CopyRange(input.file_, offset, file_, piece);
        if (copied <= 0)
            break;  // not supported here (or end of file): copy through memory
        size -= static_cast<uint64_t>(copied);
        position_ += static_cast<uint64_t>(copied);
    }
    // The system copy moved the file offset past the stdio stream, so the stream is put back at
    // position_ before buffered writes resume.
    if (!mp4native::Seek(file_, position_))
        MP4Throw("MP4OutputFile::CopyFrom", "seek failed: %s", mp4native::LastError().c_str());
    // At most 1 MiB, and empty when the system copy did everything.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(size, 1u << 20)));
    while (size) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(size, buffer.size()));
        input.ReadAt(offset, buffer.data(), piece);
        Write(buffer.data(), piece);
        offset += piece;
        size -= piece;
    }
}

void MP4OutputFile::Close()
{
    if (!file_)
        return;
    FILE* file = file_;
    // Cleared before anything can throw, so the destructor's Abandon never closes this stream a
    // second time.
    file_ = nullptr;
    bool flushed = std::fflush(file) == 0;
    // Saved at once because fclose may overwrite the error; the message reports the flush failure
    // first.
    std::string error = mp4native::LastError();
    bool closed = std::fclose(file) == 0;
    if (!flushed || !closed)
        MP4Throw("MP4OutputFile::Close", "cannot finish the file: %s",
                 flushed ? mp4native::LastError().c_str() : error.c_str());
}

void MP4OutputFile::Abandon()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    Release();
}

MP4InputFile::~MP4InputFile()
{
    if (file_)
        std::fclose(file_);
}

void MP4InputFile::Open(const std::string& name)
{
    file_ = mp4native::OpenForReading(name);
    if (!file_)
        MP4Throw("MP4InputFile::Open", "cannot open %s: %s", name.c_str(),
                 mp4native::LastError().c_str());
    // The size is taken once; every ReadAt is bounded by it.
    if (!mp4native::SizeOf(file_, size_))
        MP4Throw("MP4InputFile::Open", "cannot size %s", name.c_str());
}

void MP4InputFile::ReadAt(uint64_t offset, void* data, size_t count)
{
    // The check makes offset + count safe from overflow below.
    if (offset > size_ || count > size_ - offset)
        MP4Throw("MP4InputFile::ReadAt", "read past the end of the file");
    if (count == 0)
        return;
    // Reads of at least a window bypass the cache and leave it as it was.
    if (count >= ReadWindow) {
        ReadDirect(offset, data, count);
        return;
    }
    // Box headers and small boxes are read one after another: one system call
    // serves a whole window of them.
    if (offset < windowStart_ || offset + count > windowStart_ + window_.size()) {
        // Near the end the window shrinks: size_ 100000 and offset 90000 give a 10000-byte window,
        // still enough because count is within size_ - offset.
        window_.resize(static_cast<size_t>(std::min<uint64_t>(ReadWindow, size_ - offset)));
        windowStart_ = offset;
        ReadDirect(offset, window_.data(), window_.size());
    }
    std::memcpy(data, window_.data() + (offset - windowStart_), count);
}

void MP4InputFile::ReadDirect(uint64_t offset, void* data, size_t count)
{
    auto* out = static_cast<uint8_t*>(data);
    while (count) {
        // A read may return fewer bytes than asked; the loop goes on from where it stopped.
        int64_t got = mp4native::ReadAt(file_, offset, out, count);
        if (got <= 0) {
            // windowStart_ is already set, so an emptied window keeps a part-filled buffer from
            // being served later.
            window_.clear();
            MP4Throw("MP4InputFile::ReadAt", "read failed");
        }
        out += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
}
