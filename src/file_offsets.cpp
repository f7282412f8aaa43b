/*
 * Reads go through pread at explicit offsets, so callers can share one descriptor without moving
 * its position. countLineEnds and FileWindow::refill build on readAt and take a count below what
 * they asked for as the end of the file. The stream from openFileStream calls pread itself, once
 * per request, because stdio accepts short reads. Its state lives on the heap until fclose runs
 * closeStreamWindow.
 */
#include "file_offsets.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

long long readAt(int fd, long long offset, char* into, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
        const ssize_t n = pread(fd, into + at, size - at, static_cast<off_t>(offset + static_cast<long long>(at)));
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes already read by earlier passes are not reported: a failure replaces the count.
            return -errno;
        }
        if (n == 0) break;
        at += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(at);
}

LineEndCount countLineEnds(int fd, long long first, long long end, char* buffer, std::size_t bufferSize) {
    LineEndCount count;
    for (long long at = first; at < end;) {
        const std::size_t size = static_cast<std::size_t>(std::min<long long>(end - at, static_cast<long long>(bufferSize)));
        const long long got = readAt(fd, at, buffer, size);
        if (got < 0) {
            count.error = static_cast<int>(-got);
            return count;
        }
        // Stepping past each line end found may leave p at the end of the data, where memchr gets
        // length 0 and returns null.
        for (const char* p = buffer;
             (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(buffer + got - p)))) != nullptr;
             ++p)
            ++count.lineEnds;
        count.bytes += got;
        if (static_cast<std::size_t>(got) < size) break;  // the file ended early
        at += got;
    }
    return count;
}

FileWindow::~FileWindow() { std::free(data_); }

// Pointers taken from at() do not survive this call, since the bytes may be moved or reallocated.
bool FileWindow::refill(long long from, std::size_t wanted) {
    const long long end = base_ + static_cast<long long>(have_);
    // A `from` equal to `end` still continues the window. Any jump outside drops the bytes and
    // atEnd_, which described the old range.
    if (from < base_ || from > end) {
        base_ = from;
        have_ = 0;
        atEnd_ = false;
    }
    std::size_t offset = static_cast<std::size_t>(from - base_);
    // With capacity and have_ 131072, base_ 0, `from` 100000 and `wanted` 131072, the last 31072
    // bytes move to the front and no growth is needed.
    if (offset > 0 && offset + wanted > capacity_) {  // move the bytes kept to the front
        std::memmove(data_, data_ + offset, have_ - offset);
        have_ -= offset;
        base_ = from;
        offset = 0;
    }
    if (offset + wanted > capacity_ || capacity_ == 0) {
        const std::size_t grown = std::max({offset + wanted, 2 * capacity_, chunk});
        char* moved = static_cast<char*>(std::realloc(data_, grown));
        // After a failed realloc data_ still owns the old block, which the destructor frees.
        if (moved == nullptr) {
            error_ = ENOMEM;
            return false;
        }
        data_ = moved;
        capacity_ = grown;
    }
    // From here `wanted` counts from base_, as have_ does.
    wanted += offset;
    while (have_ < wanted && !atEnd_) {
        const std::size_t room = capacity_ - have_;
        const long long got = readAt(fd_, base_ + static_cast<long long>(have_), data_ + have_, room);
        if (got < 0) {
            error_ = static_cast<int>(-got);
            return false;
        }
        have_ += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < room) atEnd_ = true;
    }
    return true;
}

namespace {

// The state of a stream made by openFileStream: it hands out the bytes of
// the file from `offset` on and stops after the `linesLeft`-th line end.
struct StreamWindow {
    int fd;
    long long offset;
    long long linesLeft;  // below 0: no end but the file's
};

ssize_t readStreamWindow(void* cookie, char* buffer, std::size_t size) {
    StreamWindow& window = *static_cast<StreamWindow*>(cookie);
    // Returning 0 tells stdio that the stream has ended.
    if (window.linesLeft == 0 || size == 0) return 0;
    ssize_t got = 0;
    do {
        got = pread(window.fd, buffer, size, static_cast<off_t>(window.offset));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return got;
    if (window.linesLeft > 0) {
        const char* p = buffer;
        const char* const end = buffer + got;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
            ++p;
            if (--window.linesLeft == 0) {
                // Cut just after the last line end allowed: "ab\ncd" with one line left gives 3
                // bytes, and the offset advances by 3.
                got = p - buffer;
                break;
            }
        }
    }
    window.offset += got;
    return got;
}

int closeStreamWindow(void* cookie) {
    delete static_cast<StreamWindow*>(cookie);
    return 0;
}

}  // namespace

std::FILE* openFileStream(int fd, long long offset, long long lines) {
    StreamWindow* window = new StreamWindow{fd, offset, lines};
    cookie_io_functions_t functions{};
    functions.read = readStreamWindow;
    functions.close = closeStreamWindow;
    std::FILE* stream = fopencookie(window, "r", functions);
    if (stream == nullptr) {
        // Saved because delete may change errno.
        const int error = errno;
        delete window;
        errno = error;
        return nullptr;
    }
    // Large reads: records are read line by line through this buffer.
    std::setvbuf(stream, nullptr, _IOFBF, std::size_t{1} << 20);
    return stream;
}
