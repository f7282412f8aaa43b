#include "text_input.h"

#include <cstdlib>

bool readWholeLine(std::FILE* stream, std::string& line) {
    line.clear();
    char* buffer = nullptr;
    std::size_t capacity = 0;
    // getline reads the whole line whatever its length, NUL bytes included.
    ssize_t length = getline(&buffer, &capacity, stream);
    if (length >= 0) line.assign(buffer, static_cast<std::size_t>(length));
    std::free(buffer);
    return length >= 0;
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
