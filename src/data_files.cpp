#include "data_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "parameters.h"
#include "run_error.h"
#include "text_input.h"
#include "work_split.h"

namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The scale of the n-th digit after the point: 1.0 multiplied n times by
// 0.1, each product rounded, as the scanner forms it digit by digit. The
// sequence is the same for every number, so it is formed once; it reaches
// 0.0 long before the table ends, and stays there.
constexpr int fractionScaleCount = 512;

const double* fractionScales() {
    static const auto table = [] {
        static double scales[fractionScaleCount];
        double scale = 1.0;
        for (double& s : scales) {
            scale = scale * 0.1;
            s = scale;
        }
        return scales;
    }();
    return table;
}

// Below this, ten times a whole number plus a digit is below 2^53, so the
// digit-by-digit double arithmetic of the integer part is exact and equals
// integer arithmetic.
constexpr std::uint64_t exactWholeLimit = 900719925474099;

}  // namespace

namespace {

// The scanner's loop. With `stopAtLastCharacter`, the line's last character
// is neither a digit, a point nor a minus sign, so every run of digits stops
// at or before it and those runs need no test for the end of the line (a
// zero byte, being no digit, stops them too).
template <bool stopAtLastCharacter>
int scanNumbers(const char* line, const char* end, double* out, int limit) {
    const double* const scales = fractionScales();
    auto atEnd = [&](const char* p) { return p >= end || *p == '\0'; };
    auto inLine = [&](const char* p) { return stopAtLastCharacter || p < end; };
    const char* p = line;
    int n = 0;
    for (;;) {
        while (!atEnd(p) && !isDigit(*p) && *p != '-') ++p;
        if (atEnd(p)) return n;
        double sign = 1.0;
        if (*p == '-') {
            sign = -1.0;
            ++p;
        }
        std::uint64_t whole = 0;
        while (inLine(p) && isDigit(*p) && whole < exactWholeLimit) {
            whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
        }
        double integerPart = static_cast<double>(whole);
        while (inLine(p) && isDigit(*p)) {
            integerPart = integerPart * 10.0 + static_cast<double>(*p - '0');
            ++p;
        }
        double fraction = 0.0;
        if (inLine(p) && *p == '.') {
            ++p;
            int digits = 0;
            while (inLine(p) && isDigit(*p)) {
                const double scale = scales[digits < fractionScaleCount ? digits : fractionScaleCount - 1];
                fraction = fraction + static_cast<double>(*p - '0') * scale;
                ++digits;
                ++p;
            }
        }
        out[n] = (integerPart + fraction) * sign;
        if (atEnd(p)) return n + 1;
        ++n;
        if (n == limit) return n;
    }
}

}  // namespace

int scanValues(const char* line, std::size_t length, double* out, int limit) {
    if (limit < 1 || length == 0 || line[0] == '\0') return 0;
    const char last = line[length - 1];
    if (!isDigit(last) && last != '.' && last != '-') return scanNumbers<true>(line, line + length, out, limit);
    return scanNumbers<false>(line, line + length, out, limit);
}

void getValue(const char* line, double* out) {
    scanValues(line, std::strlen(line), out, NumberOfDataInLine);
}

namespace {

// Every block the record loader hands out, record blocks and slot arrays
// alike. The list is never destroyed, so the blocks stay reachable until the
// process ends (they are the training set), and releaseRecords can free them.
std::vector<void*>& loaderBlocks() {
    static std::vector<void*>* const blocks = new std::vector<void*>();
    return *blocks;
}

// Record vectors come from zeroed blocks of many records each, so that the
// components no number reaches are 0.0 and loading costs one allocation per
// block rather than one per record.
class RecordArena {
public:
    explicit RecordArena(const char* path) : path_(path) {}

    double* next() {
        const std::size_t dimension = static_cast<std::size_t>(DIMENSION);
        if (used_ == perBlock_) {
            // Blocks grow from 64 records to about 8 MB, so a small file costs
            // little and a large one few allocations.
            const std::size_t largest =
                dimension == 0 ? 4096 : std::max<std::size_t>(64, (1u << 20) / dimension);
            perBlock_ = std::min(largest, perBlock_ == 0 ? 64 : 2 * perBlock_);
            void* block = std::calloc(perBlock_ * (dimension == 0 ? 1 : dimension), sizeof(double));
            if (block == nullptr) outOfMemory();
            loaderBlocks().push_back(block);
            current_ = static_cast<double*>(block);
            used_ = 0;
        }
        return current_ + (used_++) * dimension;
    }

    // The last record handed out is not needed after all (blank end of file).
    void giveBack() { --used_; }

    [[noreturn]] void outOfMemory() const {
        raiseError(std::string("out of memory: cannot hold the records of ") + path_);
    }

private:
    const char* path_;
    double* current_ = nullptr;
    std::size_t perBlock_ = 0;
    std::size_t used_ = 0;
};

// `entry` is the place of the slot array in loaderBlocks, kept up to date as
// realloc moves the array.
void appendSlot(double**& slots, std::size_t& capacity, std::size_t entry, int count,
                double* record, const RecordArena& arena) {
    if (static_cast<std::size_t>(count) == capacity) {
        const std::size_t grown = capacity == 0 ? 256 : capacity * 2;
        void* moved = std::realloc(slots, grown * sizeof(double*));
        if (moved == nullptr) arena.outOfMemory();
        slots = static_cast<double**>(moved);
        capacity = grown;
        loaderBlocks()[entry] = moved;
    }
    slots[count] = record;
}

}  // namespace

int getData(std::FILE* stream, double**& slots, const char* path) {
    slots = nullptr;
    std::size_t capacity = 0;
    loaderBlocks().push_back(nullptr);  // the place of the slot array
    const std::size_t slotEntry = loaderBlocks().size() - 1;
    RecordArena arena(path);
    std::string line;
    long long lineNumber = 0;
    int count = 0;
    const int dataLines = NumberOfLines > 0 ? NumberOfLines : 0;
    auto readLine = [&]() {
        if (readWholeLine(stream, line)) {
            ++lineNumber;
            return true;
        }
        if (std::ferror(stream))
            raiseError(std::string(path) + ": cannot read: " + systemErrorText(errno));
        return false;
    };
    while (readLine()) {
        if (count == MaxNumberOfData) break;
        const long long firstLine = lineNumber;
        bool allBlank = isBlankLine(line);
        double* record = arena.next();
        bool complete = readLine();  // second header line
        if (complete) allBlank = allBlank && isBlankLine(line);
        for (int l = 0; complete && l < dataLines; ++l) {
            complete = readLine();
            if (!complete) break;
            allBlank = allBlank && isBlankLine(line);
            scanValues(line.data(), line.size(),
                       record + static_cast<std::size_t>(l) * NumberOfDataInLine, NumberOfDataInLine);
        }
        if (!complete) {
            if (allBlank) {
                arena.giveBack();
                break;
            }
            const long long linesPerRecord = 2 + static_cast<long long>(dataLines);
            raiseError(std::string(path) + ":" + std::to_string(firstLine) + ": record " +
                       std::to_string(count) + " is cut short by the end of the file: it has " +
                       std::to_string(lineNumber - firstLine + 1) + " of its " +
                       std::to_string(linesPerRecord) + " lines");
        }
        appendSlot(slots, capacity, slotEntry, count, record, arena);
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Parallel loading of a regular file
//
// Every record is exactly 2 + NumberOfLines lines, so where records begin is
// known once the lines before are counted. The file is cut into parts, many
// more than threads: a first parallel pass counts the line ends of each part,
// and a second scans, in each part, the records that begin in it, straight
// into their places. Each thread reads its part through a small buffer of its
// own, so the file is never held whole, and the threads meet only once
// between the passes. A record's lines, the scanner's work on each and the
// rules for the end of the file are those of getData; only the reading is
// divided.

namespace {

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr std::size_t readChunk = std::size_t{1} << 17;  // per thread: little beside the records

// Reads up to `size` bytes at `offset`; the number read before the end of
// the file, or -errno.
long long readAt(int fd, long long offset, char* into, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
        const ssize_t n = pread(fd, into + at, size - at, static_cast<off_t>(offset + static_cast<long long>(at)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        if (n == 0) break;
        at += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(at);
}

// A window on the file, [base, base + have), refilled on demand.
class FileWindow {
public:
    explicit FileWindow(int fd) : fd_(fd) {}
    ~FileWindow() { std::free(data_); }
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    // Makes the window hold the bytes from `from` on: at least `wanted` of
    // them, or all up to the end of the file. False (errno in error()) when
    // reading fails, or when memory runs out (error() 0).
    bool hold(long long from, std::size_t wanted) {
        const long long end = base_ + static_cast<long long>(have_);
        if (from >= base_ && from <= end && (from + static_cast<long long>(wanted) <= end || atEnd_)) return true;
        if (from < base_ || from > end) {
            base_ = from;
            have_ = 0;
            atEnd_ = false;
        }
        std::size_t offset = static_cast<std::size_t>(from - base_);
        if (offset > 0 && offset + wanted > capacity_) {  // move the bytes kept to the front
            std::memmove(data_, data_ + offset, have_ - offset);
            have_ -= offset;
            base_ = from;
            offset = 0;
        }
        if (offset + wanted > capacity_ || capacity_ == 0) {
            const std::size_t grown = std::max({offset + wanted, 2 * capacity_, readChunk});
            char* moved = static_cast<char*>(std::realloc(data_, grown));
            if (moved == nullptr) {
                error_ = 0;
                return false;
            }
            data_ = moved;
            capacity_ = grown;
        }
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

    // The byte after the line that begins at `at` (its line end included),
    // with the window holding from `anchor` on; -1 when reading fails.
    long long afterLine(long long anchor, long long at) {
        for (std::size_t wanted = static_cast<std::size_t>(at - anchor) + readChunk;; wanted *= 2) {
            if (!hold(anchor, wanted)) return -1;
            const char* p = data_ + (at - base_);
            const std::size_t left = have_ - static_cast<std::size_t>(at - base_);
            const void* newline = std::memchr(p, '\n', left);
            if (newline != nullptr) return at + (static_cast<const char*>(newline) - p) + 1;
            if (atEnd_) return base_ + static_cast<long long>(have_);
        }
    }

    const char* at(long long offset) const { return data_ + (offset - base_); }
    int error() const { return error_; }

private:
    int fd_;
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    long long base_ = 0;
    std::size_t have_ = 0;
    bool atEnd_ = false;
    int error_ = 0;
};

// Line ends in [first, end) of the file; -errno when reading fails.
long long countLineEnds(int fd, long long first, long long end, char* buffer) {
    long long count = 0;
    for (long long at = first; at < end;) {
        const std::size_t size = static_cast<std::size_t>(std::min<long long>(end - at, static_cast<long long>(readChunk)));
        const long long got = readAt(fd, at, buffer, size);
        if (got < 0) return got;
        for (const char* p = buffer; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(buffer + got - p)))) != nullptr; ++p)
            ++count;
        if (static_cast<std::size_t>(got) < size) break;  // the file ended early
        at += got;
    }
    return count;
}

}  // namespace

int loadRecordsInParallel(int fd, double**& slots, const char* path) {
    return loadRecordRange(fd, 0, MaxNumberOfData, slots, path);
}

int loadRecordRange(int fd, long long start, int limit, double**& slots, const char* path) {
    slots = nullptr;
    const RecordArena arena(path);  // for its out-of-memory report
    const std::size_t dimension = static_cast<std::size_t>(DIMENSION);
    const int perLine = NumberOfDataInLine;
    const long long dataLines = NumberOfLines > 0 ? NumberOfLines : 0;
    const long long perRecord = 2 + dataLines;
    auto readFailure = [&](int error) {
        if (error == 0) arena.outOfMemory();
        raiseError(std::string(path) + ": cannot read: " + systemErrorText(error));
    };

    struct stat status {};
    if (fstat(fd, &status) != 0) readFailure(errno);
    const long long fileEnd = static_cast<long long>(status.st_size);
    const long long bytes = std::max<long long>(fileEnd - start, 0);
    const int threads = threadsForWork(static_cast<double>(bytes), 1 << 19);
    const int parts = threads == 1 ? 1 : 8 * threads;
    auto partStart = [&](int p) { return start + bytes * p / parts; };

    // Pass 1: line ends per part; lineEnds[p] counts those before part p.
    std::vector<long long> lineEnds(static_cast<std::size_t>(parts) + 1, 0);
#pragma omp parallel num_threads(threads)
    {
        std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(std::malloc(readChunk)), &std::free);
#pragma omp for schedule(dynamic, 1)
        for (int p = 0; p < parts; ++p)
            lineEnds[static_cast<std::size_t>(p) + 1] =
                buffer ? countLineEnds(fd, partStart(p), partStart(p + 1), buffer.get()) : -ENOMEM;
    }
    // A part that could not be read matters only where the records taken
    // reach into it: records beyond the limit are never looked at.
    const long long linesWanted =
        limit >= 0 ? static_cast<long long>(limit) * perRecord : std::numeric_limits<long long>::max();
    for (int p = 0; p < parts; ++p) {
        const long long counted = lineEnds[static_cast<std::size_t>(p) + 1];
        if (counted < 0) {
            if (lineEnds[static_cast<std::size_t>(p)] < linesWanted) readFailure(static_cast<int>(-counted));
            for (int q = p; q < parts; ++q) lineEnds[static_cast<std::size_t>(q) + 1] = lineEnds[static_cast<std::size_t>(p)];
            break;
        }
        lineEnds[static_cast<std::size_t>(p) + 1] += lineEnds[static_cast<std::size_t>(p)];
    }
    long long lines = lineEnds[static_cast<std::size_t>(parts)];
    FileWindow tail(fd);
    if (bytes > 0 && lines < linesWanted) {  // a last line without a line end is a line too
        if (!tail.hold(fileEnd - 1, 1)) readFailure(tail.error());
        if (*tail.at(fileEnd - 1) != '\n') ++lines;
    }
    long long take = lines / perRecord;
    if (limit >= 0 && take > limit) take = limit;

    // The lines after the last complete record: blank, or a record cut short.
    if ((limit < 0 || take < limit) && lines > take * perRecord) {
        const long long firstLeft = take * perRecord;  // lines before the unfinished record
        int p = 0;
        while (lineEnds[static_cast<std::size_t>(p) + 1] < firstLeft) ++p;
        long long at = partStart(p);
        long long line = lineEnds[static_cast<std::size_t>(p)];
        if (at > start) {  // the part may begin inside a line
            if (!tail.hold(at - 1, 1)) readFailure(tail.error());
            if (*tail.at(at - 1) != '\n') {
                at = tail.afterLine(at, at);
                if (at < 0) readFailure(tail.error());
                ++line;
            }
        }
        while (line < firstLeft) {
            at = tail.afterLine(at, at);
            if (at < 0) readFailure(tail.error());
            ++line;
        }
        bool blank = true;
        for (long long from = at; blank && from < fileEnd; from += static_cast<long long>(readChunk)) {
            const std::size_t size =
                static_cast<std::size_t>(std::min<long long>(fileEnd - from, static_cast<long long>(readChunk)));
            if (!tail.hold(from, size)) readFailure(tail.error());
            blank = std::all_of(tail.at(from), tail.at(from) + size, isBlankByte);
        }
        if (!blank)
            raiseError(std::string(path) + ":" + std::to_string(firstLeft + 1) + ": record " + std::to_string(take) +
                       " is cut short by the end of the file: it has " + std::to_string(lines - firstLeft) +
                       " of its " + std::to_string(perRecord) + " lines");
    }
    if (take == 0) return 0;

    const std::size_t records = static_cast<std::size_t>(take);
    // The parameter reader keeps NumberOfLines x NumberOfDataInLine within
    // DIMENSION; past the last record, room for what the lines could reach
    // anyway, so that parameters set otherwise cannot write past the block.
    const long long reach = dataLines * static_cast<long long>(perLine);
    const std::size_t spare = reach > static_cast<long long>(dimension) ? static_cast<std::size_t>(reach) - dimension : 0;
    void* block = std::calloc(records * dimension + spare + 1, sizeof(double));
    if (block == nullptr) arena.outOfMemory();
    loaderBlocks().push_back(block);
    void* slotBlock = std::malloc(records * sizeof(double*));
    if (slotBlock == nullptr) arena.outOfMemory();
    loaderBlocks().push_back(slotBlock);
    slots = static_cast<double**>(slotBlock);
    double* const vectors = static_cast<double*>(block);
    for (std::size_t r = 0; r < records; ++r) slots[r] = vectors + r * dimension;

    // Pass 2: each part scans the records that begin in it.
    std::vector<int> failure(static_cast<std::size_t>(parts), -1);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (int p = 0; p < parts; ++p) {
        const long long partEnd = partStart(p + 1);
        long long line = lineEnds[static_cast<std::size_t>(p)];
        if (line / perRecord >= take) continue;
        FileWindow window(fd);
        long long at = partStart(p);
        auto fail = [&] { failure[static_cast<std::size_t>(p)] = window.error(); };
        if (at > start) {
            if (!window.hold(at - 1, readChunk)) { fail(); continue; }
            if (*window.at(at - 1) != '\n') {  // inside a line that began before
                if ((at = window.afterLine(at, at)) < 0) { fail(); continue; }
                ++line;
            }
        }
        bool failed = false;
        while (at < partEnd && line % perRecord != 0 && !failed) {
            failed = (at = window.afterLine(at, at)) < 0;
            ++line;
        }
        while (!failed && at < partEnd && line / perRecord < take) {
            double* record = vectors + static_cast<std::size_t>(line / perRecord) * dimension;
            // The record's end first, then its lines from the window.
            long long end = at;
            for (long long l = 0; l < perRecord && !failed; ++l) failed = (end = window.afterLine(at, end)) < 0;
            if (failed) break;
            const char* p0 = window.at(at);
            const char* const recordEnd = window.at(end);
            for (int h = 0; h < 2; ++h) {
                const void* newline = std::memchr(p0, '\n', static_cast<std::size_t>(recordEnd - p0));
                p0 = newline == nullptr ? recordEnd : static_cast<const char*>(newline) + 1;
            }
            for (long long l = 0; l < dataLines; ++l) {
                const void* newline = std::memchr(p0, '\n', static_cast<std::size_t>(recordEnd - p0));
                const char* next = newline == nullptr ? recordEnd : static_cast<const char*>(newline) + 1;
                scanValues(p0, static_cast<std::size_t>(next - p0),
                           record + static_cast<std::size_t>(l) * static_cast<std::size_t>(perLine), perLine);
                p0 = next;
            }
            at = end;
            line += perRecord;
        }
        if (failed) fail();
    }
    for (int error : failure)
        if (error >= 0) readFailure(error);
    return static_cast<int>(take);
}

void releaseRecords() {
    for (void* block : loaderBlocks()) std::free(block);
    loaderBlocks().clear();
}

int loadDataFile(const char* path, double**& slots) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) raiseError(std::string(path) + ": cannot open: " + systemErrorText(errno));
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        raiseError(std::string(path) + ": is a directory, not a data file");
    }
    int count = 0;
    try {
        // A regular file can be read at any offset, and so in parallel; a
        // pipe or a device is read as a stream.
        const bool regular = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
        count = regular ? loadRecordsInParallel(fileno(file), slots, path) : getData(file, slots, path);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    return count;
}
