#include "data_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "defined_arithmetic.h"
#include "file_offsets.h"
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

// scanValues in the calling thread's arithmetic, for the loaders, which
// hold the defined one for all their lines.
int scanLine(const char* line, std::size_t length, double* out, int limit) {
    if (limit < 1 || length == 0 || line[0] == '\0') return 0;
    const char last = line[length - 1];
    if (!isDigit(last) && last != '.' && last != '-') return scanNumbers<true>(line, line + length, out, limit);
    return scanNumbers<false>(line, line + length, out, limit);
}

}  // namespace

int scanValues(const char* line, std::size_t length, double* out, int limit) {
    const DefinedArithmetic arithmetic;
    return scanLine(line, length, out, limit);
}

void getValue(const char* line, double* out) {
    scanValues(line, std::strlen(line), out, NumberOfDataInLine);
}

RecordLayout recordLayout() { return {DIMENSION, NumberOfDataInLine, NumberOfLines, MaxNumberOfData}; }

void raiseRecordCutShort(const std::string& path, long long firstLine, long long record, long long linesHad,
                         long long linesPerRecord) {
    raiseError(ErrorKind::inputEndsEarly,
               path + ":" + std::to_string(firstLine) + ": record " + std::to_string(record) +
                   " is cut short by the end of the file: it has " + std::to_string(linesHad) + " of its " +
                   std::to_string(linesPerRecord) + " lines",
               0, path);
}

namespace {

// Every block the record loader hands out, record blocks and slot arrays
// alike. The list is never destroyed, so the blocks stay reachable until the
// process ends (they are the training set), and releaseRecords can free them.
std::vector<void*>& loaderBlocks() {
    static std::vector<void*>* const blocks = new std::vector<void*>();
    return *blocks;
}

[[noreturn]] void raiseOutOfMemory(const char* path) {
    raiseError(ErrorKind::memory, std::string("out of memory: cannot hold the records of ") + path);
}

[[noreturn]] void raiseReadFailure(const char* path, int error) {
    if (error == ENOMEM) raiseOutOfMemory(path);
    raiseFileError(ErrorKind::fileRead, path, "read", error);
}

long long linesPerRecord(const RecordLayout& layout) { return 2 + static_cast<long long>(std::max(layout.lines, 0)); }

// Record vectors come from zeroed blocks of many records each, so that the
// components no number reaches are 0.0 and loading costs one allocation per
// block rather than one per record.
class RecordArena {
public:
    RecordArena(const char* path, int dimension) : path_(path), dimension_(static_cast<std::size_t>(dimension)) {}

    double* next() {
        if (used_ == perBlock_) {
            // Blocks grow from 64 records to about 8 MB, so a small file costs
            // little and a large one few allocations.
            const std::size_t largest =
                dimension_ == 0 ? 4096 : std::max<std::size_t>(64, (1u << 20) / dimension_);
            perBlock_ = std::min(largest, perBlock_ == 0 ? 64 : 2 * perBlock_);
            void* block = std::calloc(perBlock_ * (dimension_ == 0 ? 1 : dimension_), sizeof(double));
            if (block == nullptr) raiseOutOfMemory(path_);
            loaderBlocks().push_back(block);
            current_ = static_cast<double*>(block);
            used_ = 0;
        }
        return current_ + (used_++) * dimension_;
    }

    // The last record handed out is not needed after all (blank end of file).
    void giveBack() { --used_; }

private:
    const char* path_;
    std::size_t dimension_;
    double* current_ = nullptr;
    std::size_t perBlock_ = 0;
    std::size_t used_ = 0;
};

// `entry` is the place of the slot array in loaderBlocks, kept up to date as
// realloc moves the array.
void appendSlot(double**& slots, std::size_t& capacity, std::size_t entry, int count, double* record,
                const char* path) {
    if (static_cast<std::size_t>(count) == capacity) {
        const std::size_t grown = capacity == 0 ? 256 : capacity * 2;
        void* moved = std::realloc(slots, grown * sizeof(double*));
        if (moved == nullptr) raiseOutOfMemory(path);
        slots = static_cast<double**>(moved);
        capacity = grown;
        loaderBlocks()[entry] = moved;
    }
    slots[count] = record;
}

}  // namespace

int getData(std::FILE* stream, double**& slots, const char* path, const RecordLayout& layout) {
    const DefinedArithmetic arithmetic;
    slots = nullptr;
    std::size_t capacity = 0;
    loaderBlocks().push_back(nullptr);  // the place of the slot array
    const std::size_t slotEntry = loaderBlocks().size() - 1;
    RecordArena arena(path, layout.dimension);
    std::string line;
    long long lineNumber = 0;
    int count = 0;
    const int dataLines = std::max(layout.lines, 0);
    auto readLine = [&]() {
        bool read = false;
        try {
            read = readWholeLine(stream, line);
        } catch (const std::bad_alloc&) {
            raiseError(ErrorKind::memory, std::string("out of memory: cannot hold line ") +
                                              std::to_string(lineNumber + 1) + " of " + path);
        }
        if (read) {
            ++lineNumber;
            return true;
        }
        if (std::ferror(stream)) raiseReadFailure(path, errno);
        return false;
    };
    while (readLine()) {
        if (count == layout.maxData) break;
        const long long firstLine = lineNumber;
        bool allBlank = isBlankLine(line);
        double* record = arena.next();
        bool complete = readLine();  // second header line
        if (complete) allBlank = allBlank && isBlankLine(line);
        for (int l = 0; complete && l < dataLines; ++l) {
            complete = readLine();
            if (!complete) break;
            allBlank = allBlank && isBlankLine(line);
            scanLine(line.data(), line.size(), record + static_cast<std::size_t>(l) * layout.dataInLine,
                     layout.dataInLine);
        }
        if (!complete) {
            if (allBlank) {
                arena.giveBack();
                break;
            }
            raiseRecordCutShort(path, firstLine, count, lineNumber - firstLine + 1, linesPerRecord(layout));
        }
        appendSlot(slots, capacity, slotEntry, count, record, path);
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
//
// The parts are cut by the size that the file system gives, which is not the
// content of every file: files of /proc report 0 bytes, those of /sys a page,
// and a file may grow or shrink while it is read. Every read is therefore
// checked against that size: where the bytes disagree with it the parallel
// loading is given up and the file read as a stream.

namespace {

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// How a step of the parallel loader ended: 0, an errno, or sizeDisagrees.
constexpr int sizeDisagrees = -1;

// The file from `start` to the size the file system gives, cut into parts,
// and the line ends counted before each part.
struct RangePlan {
    int fd = -1;
    long long start = 0;
    long long fileEnd = 0;
    int threads = 1;
    int parts = 1;
    std::vector<long long> lineEnds;  // lineEnds[p]: line ends before part p; [parts]: all

    long long partStart(int p) const { return start + (fileEnd - start) * p / parts; }
    long long endsBefore(int p) const { return lineEnds[static_cast<std::size_t>(p)]; }
};

RangePlan planRange(int fd, long long start, long long fileEnd) {
    RangePlan plan;
    plan.fd = fd;
    plan.start = start;
    plan.fileEnd = std::max(fileEnd, start);
    plan.threads = threadsForWork(static_cast<double>(plan.fileEnd - start), 1 << 19);
    plan.parts = plan.threads == 1 ? 1 : 8 * plan.threads;
    plan.lineEnds.assign(static_cast<std::size_t>(plan.parts) + 1, 0);
    return plan;
}

// Pass 1: the line ends of every part, summed into plan.lineEnds. A part
// that could not be read matters only where the records taken reach into it
// (before `linesWanted` lines): records beyond the limit are never looked at.
int countLinesOfParts(RangePlan& plan, long long linesWanted) {
    std::vector<LineEndCount> counted(static_cast<std::size_t>(plan.parts));
#pragma omp parallel if (plan.threads > 1)
    {
        std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(std::malloc(FileWindow::chunk)),
                                                           &std::free);
#pragma omp for schedule(dynamic, 1)
        for (int p = 0; p < plan.parts; ++p) {
            LineEndCount& count = counted[static_cast<std::size_t>(p)];
            if (buffer) count = countLineEnds(plan.fd, plan.partStart(p), plan.partStart(p + 1), buffer.get(), FileWindow::chunk);
            else count.error = ENOMEM;
        }
    }
    for (int p = 0; p < plan.parts; ++p) {
        const LineEndCount& count = counted[static_cast<std::size_t>(p)];
        const long long before = plan.endsBefore(p);
        if (count.error != 0) {
            if (before < linesWanted) return count.error;
            std::fill(plan.lineEnds.begin() + p + 1, plan.lineEnds.end(), before);
            return 0;
        }
        if (count.bytes != plan.partStart(p + 1) - plan.partStart(p)) return sizeDisagrees;  // the file is shorter
        plan.lineEnds[static_cast<std::size_t>(p) + 1] = before + count.lineEnds;
    }
    return 0;
}

// The lines of the range: its line ends, and a last line without one.
// sizeDisagrees when the file holds more than its size where the lines
// wanted would go on into it.
int countLines(const RangePlan& plan, FileWindow& window, long long linesWanted, long long& lines) {
    lines = plan.endsBefore(plan.parts);
    if (lines >= linesWanted) return 0;
    if (plan.fileEnd > plan.start) {
        if (!window.hold(plan.fileEnd - 1, 1)) return window.error();
        if (!window.holds(plan.fileEnd - 1)) return sizeDisagrees;
        if (*window.at(plan.fileEnd - 1) != '\n') ++lines;
    }
    char byte = 0;
    const long long beyond = readAt(plan.fd, plan.fileEnd, &byte, 1);
    if (beyond < 0) return static_cast<int>(-beyond);
    return beyond > 0 ? sizeDisagrees : 0;
}

// The byte after the line that begins at `at`, read through `window` held
// from `anchor`: -1 when reading fails or the file no longer agrees with its
// size (`outcome` says which).
long long afterCheckedLine(const RangePlan& plan, FileWindow& window, long long anchor, long long at, int& outcome) {
    const long long end = window.afterLine(anchor, at);
    if (end < 0) {
        outcome = window.error();
        return -1;
    }
    // A line ends with its line end, or at the end of the file.
    const bool cutEarly = end < plan.fileEnd && (end == at || *window.at(end - 1) != '\n');
    if (end > plan.fileEnd || cutEarly) {
        outcome = sizeDisagrees;
        return -1;
    }
    return end;
}

// The offset of the first line of part p that begins in it, and that line's
// number; -1 when reading fails (`outcome` says why).
long long firstLineInPart(const RangePlan& plan, FileWindow& window, int p, long long& line, int& outcome) {
    long long at = plan.partStart(p);
    line = plan.endsBefore(p);
    if (at == plan.start) return at;
    if (!window.hold(at - 1, FileWindow::chunk)) {
        outcome = window.error();
        return -1;
    }
    if (!window.holds(at - 1)) {
        outcome = sizeDisagrees;
        return -1;
    }
    if (*window.at(at - 1) == '\n') return at;
    ++line;  // inside a line that began before
    return afterCheckedLine(plan, window, at, at, outcome);
}

// The lines after the last complete record, from line `firstLeft` on: blank,
// or a record cut short, which is an error.
int checkUnfinishedRecord(const RangePlan& plan, FileWindow& window, long long firstLeft, long long lines,
                          long long record, long long perRecord, const char* path) {
    int p = 0;
    while (plan.endsBefore(p + 1) < firstLeft) ++p;
    int outcome = 0;
    long long line = 0;
    long long at = firstLineInPart(plan, window, p, line, outcome);
    while (at >= 0 && line < firstLeft) {
        at = afterCheckedLine(plan, window, at, at, outcome);
        ++line;
    }
    if (at < 0) return outcome;
    bool blank = true;
    for (long long from = at; blank && from < plan.fileEnd; from += static_cast<long long>(FileWindow::chunk)) {
        const long long size = std::min<long long>(plan.fileEnd - from, static_cast<long long>(FileWindow::chunk));
        if (!window.hold(from, static_cast<std::size_t>(size))) return window.error();
        if (!window.holds(from + size - 1)) return sizeDisagrees;
        blank = std::all_of(window.at(from), window.at(from) + size, isBlankByte);
    }
    if (!blank) raiseRecordCutShort(path, firstLeft + 1, record, lines - firstLeft, perRecord);
    return 0;
}

// The zeroed vectors of `records` records and their slots. The parameter
// reader keeps NumberOfLines x NumberOfDataInLine within DIMENSION; past the
// last record there is room for what the lines could reach anyway, so that a
// layout set otherwise cannot write past the block.
double* allocateRecords(std::size_t records, const RecordLayout& layout, double**& slots, const char* path) {
    const std::size_t dimension = static_cast<std::size_t>(layout.dimension);
    const long long reach = std::max(layout.lines, 0) * static_cast<long long>(layout.dataInLine);
    const std::size_t spare =
        reach > static_cast<long long>(dimension) ? static_cast<std::size_t>(reach) - dimension : 0;
    void* block = std::calloc(records * dimension + spare + 1, sizeof(double));
    if (block == nullptr) raiseOutOfMemory(path);
    loaderBlocks().push_back(block);
    void* slotBlock = std::malloc(records * sizeof(double*));
    if (slotBlock == nullptr) raiseOutOfMemory(path);
    loaderBlocks().push_back(slotBlock);
    slots = static_cast<double**>(slotBlock);
    double* const vectors = static_cast<double*>(block);
    for (std::size_t r = 0; r < records; ++r) slots[r] = vectors + r * dimension;
    return vectors;
}

// Pass 2 for part p: scans the records that begin in it (of the first
// `take`) into `vectors`.
int scanRecordsOfPart(const RangePlan& plan, int p, long long take, double* vectors, const RecordLayout& layout) {
    const long long perRecord = linesPerRecord(layout);
    const long long dataLines = perRecord - 2;
    const std::size_t dimension = static_cast<std::size_t>(layout.dimension);
    const std::size_t perLine = static_cast<std::size_t>(layout.dataInLine);
    if (plan.endsBefore(p) / perRecord >= take) return 0;
    const long long partEnd = plan.partStart(p + 1);
    FileWindow window(plan.fd);
    int outcome = 0;
    long long line = 0;
    long long at = firstLineInPart(plan, window, p, line, outcome);
    while (at >= 0 && at < partEnd && line % perRecord != 0) {
        at = afterCheckedLine(plan, window, at, at, outcome);
        ++line;
    }
    while (at >= 0 && at < partEnd && line / perRecord < take) {
        double* record = vectors + static_cast<std::size_t>(line / perRecord) * dimension;
        // The record's end first, then its lines from the window.
        long long end = at;
        for (long long l = 0; l < perRecord && end >= 0; ++l) end = afterCheckedLine(plan, window, at, end, outcome);
        if (end < 0) return outcome;
        const char* text = window.at(at);
        const char* const recordEnd = window.at(end);
        auto nextLine = [&](const char* from) {
            const void* newline = std::memchr(from, '\n', static_cast<std::size_t>(recordEnd - from));
            return newline == nullptr ? recordEnd : static_cast<const char*>(newline) + 1;
        };
        text = nextLine(nextLine(text));  // the two header lines
        for (long long l = 0; l < dataLines; ++l) {
            const char* next = nextLine(text);
            scanLine(text, static_cast<std::size_t>(next - text), record + static_cast<std::size_t>(l) * perLine,
                     layout.dataInLine);
            text = next;
        }
        at = end;
        line += perRecord;
    }
    return at < 0 ? outcome : 0;
}

// The parallel loading of the records from `start` on. Returns false, with
// no records kept, where the file disagrees with its size.
bool loadRangeInParallel(int fd, long long start, int limit, double**& slots, const char* path,
                         const RecordLayout& layout, int& count) {
    slots = nullptr;
    count = 0;
    auto settle = [&](int outcome) {
        if (outcome > 0) raiseReadFailure(path, outcome);
        return outcome == 0;
    };
    struct stat status {};
    if (fstat(fd, &status) != 0) raiseReadFailure(path, errno);
    RangePlan plan = planRange(fd, start, static_cast<long long>(status.st_size));
    const long long perRecord = linesPerRecord(layout);
    const long long linesWanted =
        limit >= 0 ? static_cast<long long>(limit) * perRecord : std::numeric_limits<long long>::max();
    if (!settle(countLinesOfParts(plan, linesWanted))) return false;
    FileWindow tail(fd);
    long long lines = 0;
    if (!settle(countLines(plan, tail, linesWanted, lines))) return false;
    long long take = lines / perRecord;
    if (limit >= 0 && take > limit) take = limit;
    if ((limit < 0 || take < limit) && lines > take * perRecord &&
        !settle(checkUnfinishedRecord(plan, tail, take * perRecord, lines, take, perRecord, path)))
        return false;
    if (take == 0) return true;

    const std::size_t blocksBefore = loaderBlocks().size();
    double* const vectors = allocateRecords(static_cast<std::size_t>(take), layout, slots, path);
    std::vector<int> outcome(static_cast<std::size_t>(plan.parts), 0);
#pragma omp parallel if (plan.threads > 1)
    {
        const DefinedArithmetic threadArithmetic;
#pragma omp for schedule(dynamic, 1)
        for (int p = 0; p < plan.parts; ++p)
            outcome[static_cast<std::size_t>(p)] = scanRecordsOfPart(plan, p, take, vectors, layout);
    }
    for (int o : outcome) settle(o);
    if (std::find(outcome.begin(), outcome.end(), sizeDisagrees) != outcome.end()) {
        for (std::size_t b = blocksBefore; b < loaderBlocks().size(); ++b) std::free(loaderBlocks()[b]);
        loaderBlocks().resize(blocksBefore);
        slots = nullptr;
        return false;
    }
    count = static_cast<int>(take);
    return true;
}

}  // namespace

int loadRecordsInParallel(int fd, double**& slots, const char* path, const RecordLayout& layout) {
    return loadRecordRange(fd, 0, layout.maxData, slots, path, layout);
}

int loadRecordRange(int fd, long long start, int limit, double**& slots, const char* path,
                    const RecordLayout& layout) {
    int count = 0;
    if (loadRangeInParallel(fd, start, limit, slots, path, layout, count)) return count;
    // The file is not what its size says: read it as a stream, to its end.
    std::FILE* stream = openFileStream(fd, start, -1);
    if (stream == nullptr) raiseReadFailure(path, errno);
    RecordLayout limited = layout;
    limited.maxData = limit;
    try {
        count = getData(stream, slots, path, limited);
    } catch (...) {
        std::fclose(stream);
        throw;
    }
    std::fclose(stream);
    return count;
}

void releaseRecords() {
    for (void* block : loaderBlocks()) std::free(block);
    loaderBlocks().clear();
}

int loadDataFile(const char* path, double**& slots, const RecordLayout& layout) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) raiseFileError(ErrorKind::fileOpen, path, "open", errno);
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        raiseError(ErrorKind::fileType, std::string(path) + ": is a directory, not a data file", EISDIR, path);
    }
    int count = 0;
    try {
        // A regular file can be read at any offset, and so in parallel; a
        // pipe or a device is read as a stream.
        const bool regular = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
        count = regular ? loadRecordsInParallel(fileno(file), slots, path, layout) : getData(file, slots, path, layout);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    return count;
}
