#include "data_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "parameters.h"
#include "run_error.h"
#include "text_input.h"

namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int scanValues(const char* line, std::size_t length, double* out, int limit) {
    if (limit < 1 || length == 0 || line[0] == '\0') return 0;
    const char* const end = line + length;
    auto atEnd = [&](const char* p) { return p >= end || *p == '\0'; };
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
        double integerPart = 0.0;
        while (!atEnd(p) && isDigit(*p)) {
            integerPart = integerPart * 10.0 + static_cast<double>(*p - '0');
            ++p;
        }
        double fraction = 0.0;
        if (!atEnd(p) && *p == '.') {
            ++p;
            double scale = 1.0;
            while (!atEnd(p) && isDigit(*p)) {
                scale = scale * 0.1;
                fraction = fraction + static_cast<double>(*p - '0') * scale;
                ++p;
            }
        }
        out[n] = (integerPart + fraction) * sign;
        if (atEnd(p)) return n + 1;
        ++n;
        if (n == limit) return n;
    }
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
        count = getData(file, slots, path);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    return count;
}
