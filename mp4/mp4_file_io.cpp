#include "mp4_file_io.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mp4_error.h"

namespace {
constexpr size_t kStreamBuffer = 256 * 1024;
}

MP4OutputFile::~MP4OutputFile()
{
    Abandon();
}

void MP4OutputFile::Open(const std::string& name)
{
    file_ = std::fopen(name.c_str(), "wb");
    if (!file_)
        MP4Throw("MP4OutputFile::Open", "cannot create %s: %s", name.c_str(), std::strerror(errno));
    std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
    position_ = 0;
}

namespace {

bool SameFile(int fd, const std::string& name)
{
    struct stat held, named;
    return fstat(fd, &held) == 0 && stat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

} // namespace

// The hold is an advisory lock: the kernel drops it when its process dies, which
// is how a later run tells a killed writer's file from a live one.
bool MP4OutputFile::OpenNew(const std::string& name)
{
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        MP4Throw("MP4OutputFile::OpenNew", "cannot create %s: %s", name.c_str(), std::strerror(errno));
    }
    // Between the create and the lock another run may take the file for
    // abandoned and remove it: then the name is someone else's now.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !SameFile(fd, name)) {
        ::close(fd);
        return false;
    }
    holdFd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    file_ = holdFd_ >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file_) {
        ::close(fd);
        if (holdFd_ >= 0)
            ::close(holdFd_);
        holdFd_ = -1;
        ::unlink(name.c_str());
        MP4Throw("MP4OutputFile::OpenNew", "cannot open %s", name.c_str());
    }
    heldName_ = name;
    std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
    position_ = 0;
    return true;
}

void MP4OutputFile::CommitAs(const std::string& finalName)
{
    if (heldName_.empty())
        MP4Throw("MP4OutputFile::CommitAs", "no new file to commit");
    Close();
    if (std::rename(heldName_.c_str(), finalName.c_str()) != 0)
        MP4Throw("MP4OutputFile::CommitAs", "cannot rename to %s: %s", finalName.c_str(), std::strerror(errno));
    heldName_.clear();
    Release();
}

bool MP4OutputFile::RemoveAbandoned(const std::string& name)
{
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT;
    struct stat info;
    bool removed = false;
    // Only a regular file whose holder is gone, and still the one at the name.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        SameFile(fd, name))
        removed = ::unlink(name.c_str()) == 0;
    ::close(fd);
    return removed;
}

void MP4OutputFile::Release()
{
    if (!heldName_.empty())
        ::unlink(heldName_.c_str());
    heldName_.clear();
    if (holdFd_ >= 0)
        ::close(holdFd_);
    holdFd_ = -1;
}

void MP4OutputFile::Write(const void* data, size_t count)
{
    if (!file_)
        MP4Throw("MP4OutputFile::Write", "file not open");
    if (count && std::fwrite(data, 1, count, file_) != count)
        MP4Throw("MP4OutputFile::Write", "write failed: %s", std::strerror(errno));
    position_ += count;
}

void MP4OutputFile::SkipAhead(uint64_t count)
{
    if (!file_ || fseeko(file_, static_cast<off_t>(position_ + count), SEEK_SET) != 0)
        MP4Throw("MP4OutputFile::SkipAhead", "seek failed: %s", std::strerror(errno));
    position_ += count;
}

void MP4OutputFile::WriteAt(uint64_t offset, const void* data, size_t count)
{
    uint64_t end = position_;
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0)
        MP4Throw("MP4OutputFile::WriteAt", "seek failed: %s", std::strerror(errno));
    position_ = offset;
    Write(data, count);
    if (fseeko(file_, static_cast<off_t>(end), SEEK_SET) != 0)
        MP4Throw("MP4OutputFile::WriteAt", "seek failed: %s", std::strerror(errno));
    position_ = end;
}

void MP4OutputFile::CopyFrom(MP4InputFile& input, uint64_t offset, uint64_t size)
{
    if (offset > input.size_ || size > input.size_ - offset)
        MP4Throw("MP4OutputFile::CopyFrom", "copy past the end of the file");
    if (std::fflush(file_) != 0)
        MP4Throw("MP4OutputFile::CopyFrom", "write failed: %s", std::strerror(errno));
    loff_t from = static_cast<loff_t>(offset);
    while (size) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(size, 1u << 30));
        ssize_t copied = copy_file_range(fileno(input.file_), &from, fileno(file_), nullptr, piece, 0);
        if (copied <= 0)
            break; // not supported here (or end of file): copy through memory
        size -= static_cast<uint64_t>(copied);
        position_ += static_cast<uint64_t>(copied);
    }
    if (fseeko(file_, static_cast<off_t>(position_), SEEK_SET) != 0)
        MP4Throw("MP4OutputFile::CopyFrom", "seek failed: %s", std::strerror(errno));
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(size, 1u << 20)));
    offset = static_cast<uint64_t>(from);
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
    file_ = nullptr;
    bool flushed = std::fflush(file) == 0;
    int error = errno;
    bool closed = std::fclose(file) == 0;
    if (!flushed || !closed)
        MP4Throw("MP4OutputFile::Close", "cannot finish the file: %s",
                 std::strerror(flushed ? errno : error));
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
    file_ = std::fopen(name.c_str(), "rb");
    if (!file_)
        MP4Throw("MP4InputFile::Open", "cannot open %s: %s", name.c_str(), std::strerror(errno));
    if (fseeko(file_, 0, SEEK_END) != 0)
        MP4Throw("MP4InputFile::Open", "cannot seek in %s", name.c_str());
    off_t size = ftello(file_);
    if (size < 0)
        MP4Throw("MP4InputFile::Open", "cannot size %s", name.c_str());
    size_ = static_cast<uint64_t>(size);
}

void MP4InputFile::ReadAt(uint64_t offset, void* data, size_t count)
{
    if (offset > size_ || count > size_ - offset)
        MP4Throw("MP4InputFile::ReadAt", "read past the end of the file");
    if (count == 0)
        return;
    if (count >= kReadWindow) {
        ReadDirect(offset, data, count);
        return;
    }
    // Box headers and small boxes are read one after another: one system call
    // serves a whole window of them.
    if (offset < windowStart_ || offset + count > windowStart_ + window_.size()) {
        window_.resize(static_cast<size_t>(std::min<uint64_t>(kReadWindow, size_ - offset)));
        windowStart_ = offset;
        ReadDirect(offset, window_.data(), window_.size());
    }
    std::memcpy(data, window_.data() + (offset - windowStart_), count);
}

void MP4InputFile::ReadDirect(uint64_t offset, void* data, size_t count)
{
    auto* out = static_cast<uint8_t*>(data);
    while (count) {
        ssize_t got = pread(fileno(file_), out, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            window_.clear();
            MP4Throw("MP4InputFile::ReadAt", "read failed");
        }
        out += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
}
