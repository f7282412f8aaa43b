// Fuzz target: the parameter file.
//
// The input is the whole parameter file. It is read by readParameterFile and
// judged against a plain reading of its 14 lines: the file is accepted exactly
// when it has 14 lines, every value line's integer lies in the 32-bit range
// and the parameters satisfy the relations the trainer needs; then every
// parameter holds the value of its line. A refused file gives one line of
// message that names the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "parameters.h"

namespace {

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "parameter file: %s\n", what.c_str());
    std::abort();
}

// The file's lines as getline splits them: each ends after its '\n'; a last
// piece without one is a line too when it is not empty.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

enum class Value { integer, none, outOfRange };

// The leading integer of a value line as "%d" reads it.
Value leadingInteger(const std::string& line, int& out) {
    std::size_t p = 0;
    while (p < line.size() && std::string(" \t\n\v\f\r").find(line[p]) != std::string::npos) ++p;
    bool negative = false;
    if (p < line.size() && (line[p] == '+' || line[p] == '-')) negative = line[p++] == '-';
    std::string digits;
    while (p < line.size() && line[p] >= '0' && line[p] <= '9') digits.push_back(line[p++]);
    if (digits.empty()) return Value::none;
    const std::size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    if (digits.size() > 10) return Value::outOfRange;
    const long long magnitude = std::stoll(digits);
    const long long value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) return Value::outOfRange;
    out = static_cast<int>(value);
    return Value::integer;
}

struct Expected {
    bool accepted = false;
    std::string message;  // a part of the message of a refused file
    int values[7] = {};
};

Expected expectedReading(const std::string& text) {
    const std::vector<std::string> lines = linesOf(text);
    Expected e;
    for (int n = 0; n < 7; ++n) {
        if (lines.size() < static_cast<std::size_t>(2 * n + 2)) {
            e.message = ": has " + std::to_string(lines.size()) + " lines";
            return e;
        }
        if (leadingInteger(lines[2 * n + 1], e.values[n]) == Value::outOfRange) {
            e.message = ":" + std::to_string(2 * n + 2) + ": ";
            return e;
        }
    }
    const int* v = e.values;
    const char* line = nullptr;
    if (v[0] < 0) line = ":2: ";
    else if (v[1] < 1) line = ":4: ";
    else if (v[3] < 0) line = ":8: ";
    else if (v[5] < 0) line = ":12: ";
    else if (static_cast<long long>(v[2]) * v[1] > v[0]) line = ":6: ";
    if (line != nullptr) {
        e.message = line;
        return e;
    }
    e.accepted = true;
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int fd = memfd_create("param.dat", MFD_CLOEXEC);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) finding("cannot set up the file");
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    bool accepted = true;
    std::string message;
    try {
        readParameterFile(path.c_str());
    } catch (const std::runtime_error& error) {
        accepted = false;
        message = error.what();
    }
    close(fd);

    const Expected expected = expectedReading(text);
    if (accepted != expected.accepted)
        finding(accepted ? "accepted a file that must be refused (" + expected.message + ")"
                         : "refused a sound file: " + message);
    if (!accepted) {
        if (message.rfind(path, 0) != 0) finding("the message does not name the file: " + message);
        if (message.find(expected.message) == std::string::npos)
            finding("expected \"" + expected.message + "\" in the message: " + message);
        if (message.find('\n') != std::string::npos) finding("the message is not one line");
        return 0;
    }
    const int got[7] = {DIMENSION, NumberOfDataInLine, NumberOfLines, MaxNumberOfData,
                        NumberOfIteration, MaxMapSize, Beta};
    for (int n = 0; n < 7; ++n)
        if (got[n] != expected.values[n])
            finding("parameter " + std::to_string(n) + " is " + std::to_string(got[n]) + ", not " +
                    std::to_string(expected.values[n]));
    return 0;
}
