// Reading a file at byte offsets: the parallel record loader and the
// distributed trainer read data files this way, each thread or process its
// own part, with no shared file position.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

// Reads up to `size` bytes at `offset` into `into`, retrying interrupted and
// partial reads. Returns the number read, fewer only where the file ended,
// or -errno when reading fails.
long long readAt(int fd, long long offset, char* into, std::size_t size);

// What a count of line ends found in a byte range.
struct LineEndCount {
    long long lineEnds = 0;  // '\n' bytes among those read
    long long bytes = 0;     // bytes read: fewer than the range where the file ended early
    int error = 0;           // errno of a failed read (ENOMEM: no buffer), else 0
};

// Counts the line ends in [first, end) of the file, reading it through
// `buffer` of `bufferSize` bytes.
LineEndCount countLineEnds(int fd, long long first, long long end, char* buffer, std::size_t bufferSize);

// A window on a file, [base, base + have), refilled on demand: lines of any
// length are looked at in place.
class FileWindow {
public:
    explicit FileWindow(int fd) : fd_(fd) {}
    ~FileWindow();
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    // Makes the window hold the bytes from `from` on: at least `wanted` of
    // them, or all up to the end of the file. False when reading fails
    // (errno in error()) or memory runs out (error() ENOMEM).
    bool hold(long long from, std::size_t wanted) {
        const long long end = base_ + static_cast<long long>(have_);
        if (from >= base_ && from <= end && (from + static_cast<long long>(wanted) <= end || atEnd_)) return true;
        return refill(from, wanted);
    }

    // The byte after the line that begins at `at` (its line end included),
    // with the window holding from `anchor` on; -1 when reading fails.
    // (Inline: the loaders call it for every line.)
    long long afterLine(long long anchor, long long at) {
        for (std::size_t wanted = static_cast<std::size_t>(at - anchor) + chunk;; wanted *= 2) {
            if (!hold(anchor, wanted)) return -1;
            const char* p = data_ + (at - base_);
            const std::size_t left = have_ - static_cast<std::size_t>(at - base_);
            const void* newline = std::memchr(p, '\n', left);
            if (newline != nullptr) return at + (static_cast<const char*>(newline) - p) + 1;
            if (atEnd_) return base_ + static_cast<long long>(have_);
        }
    }

    // The byte at `offset`, which the window holds.
    const char* at(long long offset) const { return data_ + (offset - base_); }
    // Whether the window holds `offset`: false past the end of the file.
    bool holds(long long offset) const {
        return offset >= base_ && offset < base_ + static_cast<long long>(have_);
    }
    int error() const { return error_; }

    // Bytes read at a time, and the least a window holds.
    static constexpr std::size_t chunk = std::size_t{1} << 17;

private:
    bool refill(long long from, std::size_t wanted);

    int fd_;
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    long long base_ = 0;
    std::size_t have_ = 0;
    bool atEnd_ = false;
    int error_ = 0;
};

// A read-only stream of the file from `offset` on, read by offset (the
// descriptor's own position is left alone), that ends after `lines` line ends
// or, with `lines` below 0, at the end of the file. The caller closes it;
// the descriptor stays open. nullptr (errno set) when no stream can be made.
std::FILE* openFileStream(int fd, long long offset, long long lines);
