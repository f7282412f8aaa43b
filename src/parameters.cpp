/*
 * Loads the seven run parameters into their globals and refuses values that cannot work together.
 * Lines are taken in pairs, a label that is skipped and a value whose leading integer is stored
 * through an ordered table; the checks between parameters run once the whole file is in. The
 * globals are written as the lines are read, so after an error they hold what had been stored by
 * then.
 */
#include "parameters.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "run_error.h"
#include "text_input.h"

int DIMENSION = 0;
int NumberOfDataInLine = 0;
int NumberOfLines = 0;
int MaxNumberOfData = 0;
int NumberOfIteration = 0;
int MaxMapSize = 0;
int Beta = 0;

namespace {

struct ParameterSlot {
    const char* name;
    int* value;
};

// Entry n takes its value from line pair n of the file, so moving an entry changes what existing
// files mean. The fixed indices that checkRelations passes to where() follow the same order.
const ParameterSlot parameterOrder[] = {
    {"DIMENSION", &DIMENSION},
    {"NumberOfDataInLine", &NumberOfDataInLine},
    {"NumberOfLines", &NumberOfLines},
    {"MaxNumberOfData", &MaxNumberOfData},
    {"NumberOfIteration", &NumberOfIteration},
    {"MaxMapSize", &MaxMapSize},
    {"Beta", &Beta},
};

constexpr int parameterCount = 7;

// The value line of parameter n (from 0) is line 2n + 2 of the file.
std::string where(const char* path, int n) {
    return std::string(path) + ":" + std::to_string(2 * n + 2) + ": ";
}

void checkRelations(const char* path) {
    if (DIMENSION < 0)
        raiseError(ErrorKind::input,
                   where(path, 0) + "DIMENSION is " + std::to_string(DIMENSION) + "; it must be 0 or more");
    if (NumberOfDataInLine < 1)
        raiseError(
            ErrorKind::input,
            where(path, 1) + "NumberOfDataInLine is " + std::to_string(NumberOfDataInLine) + "; it must be 1 or more");
    if (MaxNumberOfData < 0)
        raiseError(ErrorKind::input,
                   where(path, 3) + "MaxNumberOfData is " + std::to_string(MaxNumberOfData) + "; it must be 0 or more");
    if (MaxMapSize < 0)
        raiseError(ErrorKind::input,
                   where(path, 5) + "MaxMapSize is " + std::to_string(MaxMapSize) + "; it must be 0 or more");
    // The product is taken in 64 bits because two int values such as 100000 and 100000 give
    // 10000000000. A product below DIMENSION passes: 3 lines of 4 values reach 12, which fits a
    // DIMENSION of 12 or 13 but not 11.
    const long long reach = static_cast<long long>(NumberOfLines) * NumberOfDataInLine;
    if (reach > DIMENSION)
        raiseError(ErrorKind::input,
                   where(path, 2) + "NumberOfLines (" + std::to_string(NumberOfLines) + ") times NumberOfDataInLine (" +
                       std::to_string(NumberOfDataInLine) + ") is " + std::to_string(reach) +
                       ", more than DIMENSION (" + std::to_string(DIMENSION) + ")");
}

}  // namespace

void readParameters() { readParameterFile("param.dat"); }

void readParameterFile(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) raiseFileError(ErrorKind::fileOpen, path, "open", errno);
    // Cleared first, so that a value line without an integer leaves 0 and not the value of an
    // earlier read.
    for (const ParameterSlot& slot : parameterOrder) *slot.value = 0;
    std::string line;
    int linesRead = 0;
    auto readLine = [&] {
        try {
            return readWholeLine(file, line);
        } catch (const std::bad_alloc&) {
            // raiseError throws, so the file has to be closed before it here and in the failures
            // below.
            std::fclose(file);
            raiseError(ErrorKind::memory,
                       std::string("out of memory: cannot hold line ") + std::to_string(linesRead + 1) + " of " + path);
        }
    };
    for (int n = 0; n < parameterCount; ++n) {
        bool complete = readLine();  // label line, ignored
        if (complete) {
            ++linesRead;
            complete = readLine();  // value line
        }
        // Counts complete lines only: a file that stops after the label of the third parameter is
        // reported as having 5 lines.
        if (complete) ++linesRead;
        if (!complete) {
            const bool failed = std::ferror(file) != 0;
            // Saved before fclose, which may change errno. The stream's error flag tells a failed
            // read from a file that is merely too short.
            const int error = errno;
            std::fclose(file);
            if (failed) raiseFileError(ErrorKind::fileRead, path, "read", error);
            raiseError(ErrorKind::inputEndsEarly,
                       std::string(path) + ": has " + std::to_string(linesRead) +
                           " lines; it needs 14, a label line and a value line for each of "
                           "the seven parameters");
        }
        std::size_t pos = 0;
        int value = 0;
        switch (scanDecimalInteger(line, pos, value)) {
            case IntegerScan::found:
                *parameterOrder[n].value = value;
                break;
            case IntegerScan::none:
                break;
            case IntegerScan::outOfRange:
                std::fclose(file);
                raiseError(
                    ErrorKind::input,
                    where(path, n) + "the value of " + parameterOrder[n].name + " is outside the 32-bit integer range");
        }
    }
    std::fclose(file);
    // Waits until every value is stored, since the check of NumberOfLines needs DIMENSION and
    // NumberOfDataInLine as well.
    checkRelations(path);
}
