// Fuzz target: the data files, through the record loader and its number
// scanner.
//
// Input: four bytes that choose DIMENSION, NumberOfDataInLine, NumberOfLines,
// MaxNumberOfData and a number of threads, then the bytes of the data file.
// Both record loaders read the file, getData from a stream and
// loadRecordsInParallel from a regular file (the trainer's way for one), and
// each is judged against a plain reference reading of the same bytes: the
// same records, every component with the same bits, and an error exactly
// where a record is cut short by the end of the file by anything but blank
// lines, with one line of message naming the file and the record's line.
#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "data_files.h"
#include "maps/run_settings.h"
#include "parameters.h"

namespace {

const char* const dataPath = "fuzz.dat";

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "data file: %s\n", what.c_str());
    std::abort();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The numbers of one data line, decoded from their syntax: an optional minus
// sign, a run of digits, optionally a decimal point and a second run; any
// other character separates; the line ends at its first zero byte. The value
// is formed as defined: the integer digits folded by x * 10 + d, the fraction
// digits added as d * s with s = 0.1, 0.1 * 0.1, ..., then the sign.
std::vector<double> numbersOf(std::string line, int limit) {
    line = line.substr(0, line.find('\0'));
    std::vector<double> numbers;
    std::size_t p = 0;
    while (static_cast<int>(numbers.size()) < limit) {
        while (p < line.size() && !isDigit(line[p]) && line[p] != '-') ++p;
        if (p == line.size()) break;
        const bool negative = line[p] == '-';
        if (negative) ++p;
        const std::size_t integerStart = p;
        while (p < line.size() && isDigit(line[p])) ++p;
        const std::string integerDigits = line.substr(integerStart, p - integerStart);
        std::string fractionDigits;
        if (p < line.size() && line[p] == '.') {
            const std::size_t fractionStart = ++p;
            while (p < line.size() && isDigit(line[p])) ++p;
            fractionDigits = line.substr(fractionStart, p - fractionStart);
        }
        double integerPart = 0.0;
        for (char d : integerDigits) integerPart = integerPart * 10.0 + (d - '0');
        std::vector<double> scales;
        double scale = 1.0;
        for (std::size_t i = 0; i < fractionDigits.size(); ++i) scales.push_back(scale = scale * 0.1);
        double fraction = 0.0;
        for (std::size_t i = 0; i < fractionDigits.size(); ++i)
            fraction = fraction + (fractionDigits[i] - '0') * scales[i];
        const double magnitude = integerPart + fraction;
        numbers.push_back(negative ? -magnitude : magnitude);
    }
    return numbers;
}

bool isBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

struct Expected {
    std::vector<std::vector<double>> records;
    std::string error;  // empty when the file loads
};

Expected expectedLoading(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    const std::size_t dataLines = NumberOfLines > 0 ? static_cast<std::size_t>(NumberOfLines) : 0;
    Expected e;
    std::size_t first = 0;
    while (first < lines.size() && e.records.size() < static_cast<std::size_t>(MaxNumberOfData)) {
        if (lines.size() - first < 2 + dataLines) {
            bool blankRest = true;
            for (std::size_t l = first; l < lines.size(); ++l) blankRest = blankRest && isBlank(lines[l]);
            if (!blankRest)
                e.error = std::string(dataPath) + ":" + std::to_string(first + 1) + ": record " +
                          std::to_string(e.records.size()) + " is cut short";
            break;
        }
        std::vector<double> record(static_cast<std::size_t>(DIMENSION), 0.0);
        for (std::size_t l = 0; l < dataLines; ++l) {
            const std::vector<double> numbers = numbersOf(lines[first + 2 + l], NumberOfDataInLine);
            for (std::size_t p = 0; p < numbers.size(); ++p) record.at(l * NumberOfDataInLine + p) = numbers[p];
        }
        e.records.push_back(record);
        first += 2 + dataLines;
    }
    return e;
}

// Judges one loader's outcome against the reference.
void judge(const char* loader, const Expected& expected, int count, double** slots, const std::string& error) {
    const std::string who = std::string(loader) + ": ";
    if (error.empty() != expected.error.empty())
        finding(who + (error.empty() ? "loaded a file that must be refused (" + expected.error + ")"
                                     : "refused a sound file: " + error));
    if (!error.empty()) {
        if (error.rfind(expected.error, 0) != 0) finding(who + "expected \"" + expected.error + "\", got: " + error);
        if (error.find('\n') != std::string::npos) finding(who + "the message is not one line");
        return;
    }
    if (count != static_cast<int>(expected.records.size()))
        finding(who + std::to_string(count) + " records, not " + std::to_string(expected.records.size()));
    for (int r = 0; r < count; ++r)
        for (int k = 0; k < DIMENSION; ++k) {
            const double want = expected.records[r][k];
            if (std::memcmp(&slots[r][k], &want, sizeof want) != 0)
                finding(who + "record " + std::to_string(r) + " component " + std::to_string(k) + " differs");
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return -1;
    const int dimension = data[0] % 9;
    const int dataInLine = 1 + data[1] % 9;
    const int mostLines = dimension / dataInLine;
    applyRunSettings({.dimension = dimension,
                      .dataInLine = dataInLine,
                      .lines = data[2] % (mostLines + 2) - 1,  // -1 to the most that fits
                      .maxData = data[3] % 8 == 7 ? 2147483647 : data[3] % 8});
    omp_set_num_threads(1 + data[3] / 8 % 8);
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
    const Expected expected = expectedLoading(text);

    std::FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (stream == nullptr) finding("cannot set up the stream");
    double** slots = nullptr;
    int count = -1;
    std::string error;
    try {
        count = getData(stream, slots, dataPath);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    std::fclose(stream);
    judge("getData", expected, count, slots, error);

    const int fd = memfd_create("fuzz.dat", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        finding("cannot set up the file");
    slots = nullptr;
    count = -1;
    error.clear();
    try {
        count = loadRecordsInParallel(fd, slots, dataPath);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    close(fd);
    judge("loadRecordsInParallel", expected, count, slots, error);
    releaseRecords();
    return 0;
}
