// Reading a data file by byte offsets, so that each process reads only its own
// part of a file: counting line ends in a byte range, finding where a line
// begins, and a stream that shows a run of whole lines from a given offset.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

// A data file opened for reading at offsets. Raises an error naming `path`
// when it cannot be opened or is not a regular file (a folder, a pipe).
class DataFileHandle {
public:
    explicit DataFileHandle(const std::string& path);
    ~DataFileHandle();
    DataFileHandle(const DataFileHandle&) = delete;
    DataFileHandle& operator=(const DataFileHandle&) = delete;

    const std::string& path() const { return path_; }
    int descriptor() const { return fd_; }
    off_t size() const { return size_; }

    // Number of line ends ('\n') among the bytes [begin, end).
    long long countLineEnds(off_t begin, off_t end) const;

    // Whether the byte at `offset` is a line end.
    bool isLineEnd(off_t offset) const;

    // The offset where line `target` (counted from 0) begins, given that line
    // `known` begins at `offset` (known <= target). The file size when the
    // file holds no such line.
    off_t lineStart(off_t offset, long long known, long long target) const;

    // Offset of the first line that begins at or after `offset`.
    off_t nextLineStart(off_t offset) const;

    // A read-only stream of the file from `offset` on that ends after `lines`
    // line ends (or at the end of the file). The caller closes it.
    std::FILE* openLines(off_t offset, long long lines) const;

private:
    [[noreturn]] void readFailed(int error) const;
    std::size_t readAt(char* buffer, std::size_t size, off_t offset) const;

    std::string path_;
    int fd_ = -1;
    off_t size_ = 0;
};
