/*
 * Turns a table cell into number text for the data files or rejects it. dataFileNumber drops one
 * leading plus and keeps the rest if plainDecimal accepts it; any other form is parsed as a double
 * and printed again in fixed point.
 */
#include "cell_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

bool plainDecimal(const std::string& cell) {
    if (cell.empty()) return false;
    std::size_t p = cell[0] == '-' ? 1 : 0;
    const std::size_t digitsStart = p;
    while (p < cell.size() && cell[p] >= '0' && cell[p] <= '9') ++p;
    if (p == digitsStart) return false;
    if (p == cell.size()) return true;
    if (cell[p] != '.') return false;
    const std::size_t fractionStart = ++p;
    while (p < cell.size() && cell[p] >= '0' && cell[p] <= '9') ++p;
    // "5." ends with p at fractionStart and fails here, which leaves it to be rewritten.
    return p > fractionStart && p == cell.size();
}

bool dataFileNumber(const std::string& cell, std::string& text) {
    if (cell.empty()) return false;
    std::string body = cell[0] == '+' ? cell.substr(1) : cell;
    if (body.empty() || body[0] == '+') return false;
    if (plainDecimal(body)) {
        // Digits past the largest double (more than 309 before the point)
        // would read as infinity; digits below the smallest read as 0.
        double value = 0.0;
        const std::from_chars_result result = std::from_chars(body.data(), body.data() + body.size(), value);
        const std::size_t point = body.find('.');
        // from_chars reports overflow and underflow with the same error. A digit other than 0
        // before the point means overflow; in "0.00...01" the first such digit comes after it, and
        // the text is kept.
        const bool wholePart = body.find_first_not_of("-0", 0) < std::min(point, body.size());
        if (result.ec == std::errc::result_out_of_range && wholePart) return false;
        text = body;
        return true;
    }
    double value = 0.0;
    const char* last = body.data() + body.size();
    const std::from_chars_result result = std::from_chars(body.data(), last, value, std::chars_format::general);
    // Rejects trailing characters, as in "12abc", and the words "inf" and "nan", which from_chars
    // accepts.
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value)) return false;
    // The shortest fixed-point text that reads back as the same double.
    char buffer[400];
    // No double needs more than about 330 characters in this form, so the buffer suffices.
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    text.assign(buffer, written.ptr);
    return true;
}
