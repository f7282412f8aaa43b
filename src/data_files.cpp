#include "data_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
// known once the lines before are counted: the file is read in windows, the
// line ends of a window are counted in parallel, and each thread then scans
// the records that begin in its share of the window. A record's lines, the
// scanner's work on each and the rules for the end of the file are those of
// getData; only the reading is divided.

namespace {

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The byte after the line that begins at `p` (the line end included), or
// `end` for a last line without one.
const char* afterLine(const char* p, const char* end) {
    const void* newline = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    return newline == nullptr ? end : static_cast<const char*>(newline) + 1;
}

// Reads up to `wanted` bytes at `offset` into `into`, in parallel parts; the
// result is the number of bytes read before the end of the file (or -errno).
long long readWindow(int fd, long long offset, char* into, std::size_t wanted, int parts) {
    std::vector<long long> got(static_cast<std::size_t>(parts), 0);
    std::vector<int> failure(static_cast<std::size_t>(parts), 0);
    auto partStart = [&](int part) {
        return wanted * static_cast<std::size_t>(part) / static_cast<std::size_t>(parts);
    };
#pragma omp parallel for num_threads(parts) schedule(static, 1)
    for (int part = 0; part < parts; ++part) {
        const std::size_t first = partStart(part);
        const std::size_t end = partStart(part + 1);
        std::size_t at = first;
        while (at < end) {
            const ssize_t n = pread(fd, into + at, end - at, static_cast<off_t>(offset + static_cast<long long>(at)));
            if (n < 0) {
                if (errno == EINTR) continue;
                failure[static_cast<std::size_t>(part)] = errno;
                break;
            }
            if (n == 0) break;
            at += static_cast<std::size_t>(n);
        }
        got[static_cast<std::size_t>(part)] = static_cast<long long>(at - first);
    }
    // The parts hold the file up to the first one that came back short.
    long long total = 0;
    for (int part = 0; part < parts; ++part) {
        if (failure[static_cast<std::size_t>(part)] != 0) return -failure[static_cast<std::size_t>(part)];
        total += got[static_cast<std::size_t>(part)];
        if (static_cast<std::size_t>(got[static_cast<std::size_t>(part)]) < partStart(part + 1) - partStart(part)) break;
    }
    return total;
}

}  // namespace

int loadRecordsInParallel(int fd, double**& slots, const char* path) {
    return loadRecordRange(fd, 0, MaxNumberOfData, slots, path);
}

int loadRecordRange(int fd, long long start, int limit, double**& slots, const char* path) {
    slots = nullptr;
    std::size_t capacity = 0;
    loaderBlocks().push_back(nullptr);  // the place of the slot array
    const std::size_t slotEntry = loaderBlocks().size() - 1;
    const RecordArena arena(path);  // for its out-of-memory report
    const std::size_t dimension = static_cast<std::size_t>(DIMENSION);
    const int perLine = NumberOfDataInLine;
    const long long dataLines = NumberOfLines > 0 ? NumberOfLines : 0;
    const long long perRecord = 2 + dataLines;
    struct stat status {};
    const long long fileSize = fstat(fd, &status) == 0 ? static_cast<long long>(status.st_size) - start : 0;
    const int threads = threadsForWork(static_cast<double>(fileSize), 2 << 20);
    // Windows of a sixteenth of the file, 1 to 32 MB: few enough for the
    // parallel steps to pay, small beside the records they become.
    std::size_t window = static_cast<std::size_t>(std::clamp<long long>(fileSize / 16, 1 << 20, 32 << 20));

    // Not a std::vector: resizing one would clear every window first.
    std::unique_ptr<char, decltype(&std::free)> buffer(nullptr, &std::free);
    std::size_t bufferSize = 0;
    std::size_t have = 0;      // bytes in the buffer: an unfinished record, then new ones
    long long linesBefore = 0; // lines of the file before the buffer
    long long offset = start;  // bytes of the file read so far
    bool atEnd = false;
    int count = 0;
    // Shares of a window, several per thread and taken in turn, so that a
    // thread that the machine holds up delays little.
    const int shares = threads == 1 ? 1 : 4 * threads;
    std::vector<std::size_t> newlines(static_cast<std::size_t>(shares) + 1);
    for (;;) {
        if (!atEnd) {
            if (bufferSize < have + window) {
                void* grown = std::realloc(buffer.get(), have + window);
                if (grown == nullptr) arena.outOfMemory();
                buffer.release();
                buffer.reset(static_cast<char*>(grown));
                bufferSize = have + window;
            }
            const long long got = readWindow(fd, offset, buffer.get() + have, window, threads);
            if (got < 0) raiseError(std::string(path) + ": cannot read: " + systemErrorText(static_cast<int>(-got)));
            offset += got;
            have += static_cast<std::size_t>(got);
            atEnd = static_cast<std::size_t>(got) < window;
        }
        if (count == limit) break;
        const char* const text = buffer.get();
        const char* const textEnd = text + have;

        // Line ends per share of the buffer; newlines[t] counts those before share t.
        auto shareStart = [&](int t) { return have * static_cast<std::size_t>(t) / static_cast<std::size_t>(shares); };
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
        for (int t = 0; t < shares; ++t) {
            std::size_t n = 0;
            const char* p = text + shareStart(t);
            const char* const end = text + shareStart(t + 1);
            while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
                ++n;
                ++p;
            }
            newlines[static_cast<std::size_t>(t) + 1] = n;
        }
        newlines[0] = 0;
        for (int t = 0; t < shares; ++t) newlines[t + 1] += newlines[t];
        const long long lines = static_cast<long long>(newlines[shares]) +
                                (atEnd && have > 0 && text[have - 1] != '\n' ? 1 : 0);
        long long take = lines / perRecord;  // complete records in the buffer
        if (limit >= count && take > limit - count) take = limit - count;

        if (take > 0) {
            const std::size_t records = static_cast<std::size_t>(take);
            void* block = std::calloc(dimension == 0 ? 1 : records * dimension, sizeof(double));
            if (block == nullptr) arena.outOfMemory();
            loaderBlocks().push_back(block);
            double* const vectors = static_cast<double*>(block);
            const std::size_t needed = static_cast<std::size_t>(count) + records;
            if (needed > capacity) {
                const std::size_t grown = std::max(needed, capacity * 2);
                void* moved = std::realloc(slots, grown * sizeof(double*));
                if (moved == nullptr) arena.outOfMemory();
                slots = static_cast<double**>(moved);
                capacity = grown;
                loaderBlocks()[slotEntry] = moved;
            }
            for (std::size_t r = 0; r < records; ++r) slots[count + r] = vectors + r * dimension;

            // Each share scans the records that begin in it.
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
            for (int t = 0; t < shares; ++t) {
                const char* p = text + shareStart(t);
                const char* const shareEnd = text + shareStart(t + 1);
                long long line = static_cast<long long>(newlines[static_cast<std::size_t>(t)]);
                if (p > text && p[-1] != '\n') {  // inside a line that began before
                    p = afterLine(p, textEnd);
                    ++line;
                }
                while (p < shareEnd && line % perRecord != 0) {
                    p = afterLine(p, textEnd);
                    ++line;
                }
                while (p < shareEnd && line / perRecord < take) {
                    double* record = vectors + static_cast<std::size_t>(line / perRecord) * dimension;
                    p = afterLine(afterLine(p, textEnd), textEnd);  // the two header lines
                    for (long long l = 0; l < dataLines; ++l) {
                        const char* next = afterLine(p, textEnd);
                        scanValues(p, static_cast<std::size_t>(next - p),
                                   record + static_cast<std::size_t>(l) * static_cast<std::size_t>(perLine), perLine);
                        p = next;
                    }
                    line += perRecord;
                }
            }
            count += static_cast<int>(take);
        }
        if (count == limit) break;

        // Keep what follows the records taken: the start of an unfinished one.
        const long long used = take * perRecord;
        std::size_t keepFrom = 0;
        if (used > static_cast<long long>(newlines[shares])) {
            keepFrom = have;  // the last line of the file has no line end
        } else if (used > 0) {
            int t = 0;
            while (static_cast<long long>(newlines[t + 1]) < used) ++t;
            const char* p = text + shareStart(t);
            for (long long n = static_cast<long long>(newlines[t]); n < used; ++n) p = afterLine(p, textEnd);
            keepFrom = static_cast<std::size_t>(p - text);
        }
        std::memmove(buffer.get(), buffer.get() + keepFrom, have - keepFrom);
        have -= keepFrom;
        linesBefore += used;

        if (atEnd) {
            if (have == 0 || std::all_of(buffer.get(), buffer.get() + have, isBlankByte)) break;
            const long long present = lines - used;
            raiseError(std::string(path) + ":" + std::to_string(linesBefore + 1) + ": record " +
                       std::to_string(count) + " is cut short by the end of the file: it has " +
                       std::to_string(present) + " of its " + std::to_string(perRecord) + " lines");
        }
        // A record longer than the window: read more before the next try.
        if (take == 0) window *= 2;
    }
    return count;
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
