// Fuzz target: the tables of somtool convert, through the table reader and
// the conversion of cells into the data files' number syntax.
//
// Input: one byte that chooses the format (whitespace, or one of the
// delimiters , ; tab |, and whether the first row is a header), then the
// bytes of the table. The reader is judged against a plain reference split
// for tables without quotes; on every table, each cell that converts must
// come out in the number scanner's syntax and, where it was rewritten, read
// back as the double the cell denotes.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "cell_numbers.h"
#include "table_reader.h"

namespace {

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "table: %s\n", what.c_str());
    std::abort();
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string trimmed(const std::string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// The rows of a table without quotes: its lines that hold more than blanks,
// split at every delimiter (or at runs of blanks and tabs).
std::vector<std::vector<std::string>> referenceRows(const std::string& text, const TableFormat& format) {
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (!trimmed(line).empty()) {
            std::vector<std::string> cells;
            if (format.whitespace) {
                std::string cell;
                for (char c : line + " ") {
                    if (isBlank(c)) {
                        if (!cell.empty()) cells.push_back(cell);
                        cell.clear();
                    } else {
                        cell.push_back(c);
                    }
                }
            } else {
                std::size_t from = 0;
                for (;;) {
                    const std::size_t at = line.find(format.delimiter, from);
                    cells.push_back(trimmed(line.substr(from, at == std::string::npos ? std::string::npos : at - from)));
                    if (at == std::string::npos) break;
                    from = at + 1;
                }
            }
            rows.push_back(cells);
        }
        start = end + 1;
    }
    return rows;
}

void checkCell(const std::string& cell) {
    std::string text;
    if (!dataFileNumber(cell, text)) return;
    if (!plainDecimal(text)) finding("cell \"" + cell + "\" became \"" + text + "\", not in the scanner's syntax");
    const std::string body = cell[0] == '+' ? cell.substr(1) : cell;
    if (text == body) return;
    double wanted = 0, got = 0;
    std::from_chars(body.data(), body.data() + body.size(), wanted);
    std::from_chars(text.data(), text.data() + text.size(), got);
    if (wanted != got) finding("cell \"" + cell + "\" became \"" + text + "\", another number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    TableFormat format;
    const char delimiters[] = {',', ';', '\t', '|'};
    format.whitespace = (data[0] & 7) >= 4;
    format.delimiter = delimiters[data[0] & 3];
    format.header = (data[0] & 8) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    Table table;
    try {
        table = readTable(text, format, "fuzz.csv");
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        if (format.whitespace || text.find('"') == std::string::npos)
            finding("an error on a table without quotes: " + message);
        if (message.rfind("fuzz.csv:", 0) != 0 || message.find('\n') != std::string::npos)
            finding("an error that is not one line naming the file: " + message);
        return 0;
    }
    if (table.rows.size() != table.lines.size()) finding("a line number per row");
    for (std::size_t r = 1; r < table.lines.size(); ++r)
        if (table.lines[r] <= table.lines[r - 1]) finding("row lines out of order");
    if (format.whitespace || text.find('"') == std::string::npos) {
        // A UTF-8 byte order mark at the start is no part of the table.
        const bool marked = text.rfind("\xEF\xBB\xBF", 0) == 0;
        std::vector<std::vector<std::string>> expected = referenceRows(marked ? text.substr(3) : text, format);
        if (format.header && !expected.empty()) {
            if (table.header != expected.front()) finding("the header row differs from the reference");
            expected.erase(expected.begin());
        }
        if (table.rows != expected) finding("the rows differ from the reference split");
    }
    for (const auto& row : table.rows)
        for (const std::string& cell : row) checkCell(cell);
    return 0;
}
