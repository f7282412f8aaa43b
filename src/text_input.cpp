#include "text_input.h"

std::size_t byteOrderMarkLength(const std::string& text) { return text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0; }

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

bool readWholeLine(std::FILE* stream, std::string& line) {
    line.clear();
    char* buffer = nullptr;
    std::size_t capacity = 0;
    // getline reads the whole line whatever its length, NUL bytes included.
    errno = 0;
    const ssize_t length = getline(&buffer, &capacity, stream);
    const int error = errno;
    const std::unique_ptr<char, decltype(&std::free)> held(buffer, &std::free);
    if (length >= 0) {
        line.assign(buffer, static_cast<std::size_t>(length));
        return true;
    }
    // getline marks the stream at its end and after a failed read; memory
    // that runs out for the line marks neither.
    if (error == ENOMEM && !std::feof(stream) && !std::ferror(stream)) throw std::bad_alloc();
    errno = error;
    return false;
}

bool isBlankLine(const std::string& line) {
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

IntegerScan scanDecimalInteger(const std::string& text, std::size_t& pos, int& value) {
    const std::size_t size = text.size();
    std::size_t p = pos;
    while (p < size && isScanSpace(text[p])) ++p;
    bool negative = false;
    if (p < size && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    if (p >= size || text[p] < '0' || text[p] > '9') return IntegerScan::none;
    // The magnitude is kept in 64 bits and capped just above the 32-bit range,
    // so that any number of digits (leading zeros included) is judged exactly.
    const long long limit = 2147483648LL;  // |INT_MIN|
    long long magnitude = 0;
    bool tooLarge = false;
    while (p < size && text[p] >= '0' && text[p] <= '9') {
        if (!tooLarge) {
            magnitude = magnitude * 10 + (text[p] - '0');
            if (magnitude > limit) tooLarge = true;
        }
        ++p;
    }
    pos = p;
    if (tooLarge || (!negative && magnitude == limit)) return IntegerScan::outOfRange;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return IntegerScan::found;
}
