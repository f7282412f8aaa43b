#include "file_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "file_offsets.h"
#include "run_error.h"

namespace {

constexpr std::size_t scanBlock = 1 << 20;

}  // namespace

DataFileHandle::DataFileHandle(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) raiseFileError(ErrorKind::fileOpen, path, "open", errno);
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        const int error = errno;
        ::close(fd_);
        raiseFileError(ErrorKind::fileOpen, path, "open", error);
    }
    if (S_ISDIR(status.st_mode)) {
        ::close(fd_);
        raiseError(ErrorKind::fileType, path + ": is a directory, not a data file", EISDIR, path);
    }
    if (!S_ISREG(status.st_mode)) {
        // Each process reads its part of a file at an offset, which a pipe or
        // a device cannot give.
        ::close(fd_);
        raiseError(ErrorKind::fileType,
                   path + ": is not a regular file; the distributed trainer reads data files by offset", 0, path);
    }
    size_ = status.st_size;
    // The shares are cut by the size, so it must be the content: files of
    // /proc report 0 bytes whatever they hold. (A file of /sys reports more
    // than it holds, which the count finds: the file ends early.)
    char byte = 0;
    const long long beyond = ::readAt(fd_, size_, &byte, 1);
    if (beyond != 0) {
        const int error = beyond < 0 ? static_cast<int>(-beyond) : 0;
        ::close(fd_);
        fd_ = -1;
        if (error != 0) readFailed(error);
        raiseError(ErrorKind::fileType,
                   path + ": holds more than the " + std::to_string(size_) +
                       " bytes its size says; the distributed trainer reads data files by offset",
                   0, path);
    }
}

DataFileHandle::~DataFileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

void DataFileHandle::readFailed(int error) const { raiseFileError(ErrorKind::fileRead, path_, "read", error); }

std::size_t DataFileHandle::readAt(char* buffer, std::size_t size, off_t offset) const {
    const long long got = ::readAt(fd_, offset, buffer, size);
    if (got < 0) readFailed(static_cast<int>(-got));
    return static_cast<std::size_t>(got);
}

long long DataFileHandle::countLineEnds(off_t begin, off_t end) const {
    std::vector<char> buffer(scanBlock);
    const LineEndCount count = ::countLineEnds(fd_, begin, end, buffer.data(), buffer.size());
    if (count.error != 0) readFailed(count.error);
    if (count.bytes != end - begin)
        raiseError(ErrorKind::fileRead, path_ + ": the file became shorter while it was read", 0, path_);
    return count.lineEnds;
}

bool DataFileHandle::isLineEnd(off_t offset) const {
    char byte = 0;
    if (readAt(&byte, 1, offset) != 1)
        raiseError(ErrorKind::fileRead, path_ + ": the file became shorter while it was read", 0, path_);
    return byte == '\n';
}

off_t DataFileHandle::lineStart(off_t offset, long long known, long long target) const {
    std::vector<char> buffer(scanBlock);
    off_t at = offset;
    while (known < target && at < size_) {
        const std::size_t got = readAt(buffer.data(), static_cast<std::size_t>(std::min<off_t>(size_ - at, scanBlock)), at);
        if (got == 0) return size_;
        const char* p = buffer.data();
        const char* const stop = p + got;
        while (known < target &&
               (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)))) != nullptr) {
            ++p;
            ++known;
        }
        at = known < target ? at + static_cast<off_t>(got) : at + static_cast<off_t>(p - buffer.data());
    }
    return known < target ? size_ : at;
}

off_t DataFileHandle::nextLineStart(off_t offset) const {
    if (offset <= 0) return 0;
    // A line begins at `offset` when the byte before it ends a line; otherwise
    // the next one begins after the first line end from there on.
    return lineStart(offset - 1, 0, 1);
}

std::FILE* DataFileHandle::openLines(off_t offset, long long lines) const {
    std::FILE* stream = openFileStream(fd_, offset, lines);
    if (stream == nullptr) raiseFileError(ErrorKind::fileOpen, path_, "open a stream on it", errno);
    return stream;
}
