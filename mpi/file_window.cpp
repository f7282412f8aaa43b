#include "file_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "run_error.h"

namespace {

constexpr std::size_t scanBlock = 1 << 20;

// The state of a stream made by openLines: it hands out the bytes of the file
// from `offset` on and stops after the `linesLeft`-th line end.
struct LineWindow {
    int fd;
    off_t offset;
    long long linesLeft;
};

ssize_t readWindow(void* cookie, char* buffer, std::size_t size) {
    LineWindow& window = *static_cast<LineWindow*>(cookie);
    if (window.linesLeft == 0 || size == 0) return 0;
    ssize_t got = 0;
    do {
        got = ::pread(window.fd, buffer, size, window.offset);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return got;
    const char* p = buffer;
    const char* const end = buffer + got;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
        ++p;
        if (--window.linesLeft == 0) {
            got = p - buffer;
            break;
        }
    }
    window.offset += got;
    return got;
}

int closeWindow(void* cookie) {
    delete static_cast<LineWindow*>(cookie);
    return 0;
}

}  // namespace

DataFileHandle::DataFileHandle(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) raiseError(path + ": cannot open: " + systemErrorText(errno));
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        const int error = errno;
        ::close(fd_);
        raiseError(path + ": cannot open: " + systemErrorText(error));
    }
    if (S_ISDIR(status.st_mode)) {
        ::close(fd_);
        raiseError(path + ": is a directory, not a data file");
    }
    if (!S_ISREG(status.st_mode)) {
        // Each process reads its part of a file at an offset, which a pipe or
        // a device cannot give.
        ::close(fd_);
        raiseError(path + ": is not a regular file; the distributed trainer reads data files by offset");
    }
    size_ = status.st_size;
}

DataFileHandle::~DataFileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

void DataFileHandle::readFailed(int error) const {
    raiseError(path_ + ": cannot read: " + systemErrorText(error));
}

std::size_t DataFileHandle::readAt(char* buffer, std::size_t size, off_t offset) const {
    for (;;) {
        const ssize_t got = ::pread(fd_, buffer, size, offset);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) readFailed(errno);
    }
}

long long DataFileHandle::countLineEnds(off_t begin, off_t end) const {
    std::vector<char> buffer(scanBlock);
    long long count = 0;
    for (off_t at = begin; at < end;) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(end - at, scanBlock));
        const std::size_t got = readAt(buffer.data(), want, at);
        if (got == 0) raiseError(path_ + ": the file became shorter while it was read");
        const char* p = buffer.data();
        const char* const stop = p + got;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)))) != nullptr) {
            ++count;
            ++p;
        }
        at += static_cast<off_t>(got);
    }
    return count;
}

bool DataFileHandle::isLineEnd(off_t offset) const {
    char byte = 0;
    if (readAt(&byte, 1, offset) != 1) raiseError(path_ + ": the file became shorter while it was read");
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
    LineWindow* window = new LineWindow{fd_, offset, lines};
    cookie_io_functions_t functions{};
    functions.read = readWindow;
    functions.close = closeWindow;
    std::FILE* stream = fopencookie(window, "r", functions);
    if (stream == nullptr) {
        delete window;
        raiseError(path_ + ": cannot open a stream on it: " + systemErrorText(errno));
    }
    // Large reads: records are read line by line through this buffer.
    std::setvbuf(stream, nullptr, _IOFBF, scanBlock);
    return stream;
}
