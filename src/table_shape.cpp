/*
 * Judges from the first bytes of a file whether its lines form a delimited table and whether words
 * stand over columns of numbers. fileHead supplies the bytes, completeLines cuts them into
 * non-blank lines, and tableShape tries the delimiters on those before it compares the first
 * line's cells with the cells below. Where no delimiter fits, the header test still runs on cells
 * parted by blanks and tabs, so headerRow can be true while table is false.
 */
#include "table_shape.h"

#include <charconv>
#include <cstdio>
#include <system_error>
#include <vector>

namespace {

std::vector<std::string> completeLines(const std::string& head, std::size_t most) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (lines.size() < most) {
        const std::size_t end = head.find('\n', start);
        if (end == std::string::npos) break;
        std::string line = head.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// A quote switches the state and is dropped, as are spaces; a delimiter between quotes stays in
// its cell. With a comma, a,"b,c",d gives the three cells a / b,c / d. An empty line gives one
// empty cell.
std::vector<std::string> splitCells(const std::string& line, char delimiter) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == delimiter && !quoted) cells.emplace_back();
        else if (c != ' ' && c != '"') cells.back().push_back(c);
    }
    return cells;
}

// The whole cell must be consumed, so 1.5x is a word. from_chars takes no leading plus sign, hence
// the step over it.
bool numberCell(const std::string& cell) {
    double value = 0.0;
    const char* first = cell.data() + (!cell.empty() && cell[0] == '+' ? 1 : 0);
    const char* last = cell.data() + cell.size();
    const std::from_chars_result result = std::from_chars(first, last, value);
    return first != last && result.ec == std::errc() && result.ptr == last;
}

}  // namespace

TableShape tableShape(const std::string& head) {
    TableShape shape;
    const std::vector<std::string> lines = completeLines(head, 8);
    if (lines.size() < 2) return shape;
    for (char delimiter : {',', ';', '\t'}) {
        const std::size_t cells = splitCells(lines[0], delimiter).size();
        if (cells < 2) continue;
        bool same = true;
        for (const std::string& line : lines) same = same && splitCells(line, delimiter).size() == cells;
        if (!same) continue;
        shape.table = true;
        shape.delimiter = delimiter;
        shape.cells = static_cast<int>(cells);
        break;
    }
    // A header row: words over numbers, whatever the delimiter (blanks too).
    const char delimiter = shape.table ? shape.delimiter : ' ';
    const auto words = [&](const std::string& line) {
        std::vector<std::string> cells;
        if (shape.table) return splitCells(line, delimiter);
        std::string cell;
        for (char c : line + " ") {
            if (c == ' ' || c == '\t') {
                if (!cell.empty()) cells.push_back(cell);
                cell.clear();
            } else {
                cell.push_back(c);
            }
        }
        return cells;
    };
    // A column whose first cell is a word and whose every later cell a number.
    const std::vector<std::string> first = words(lines[0]);
    std::vector<bool> numbersBelow(first.size(), true);
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const std::vector<std::string> cells = words(lines[l]);
        // Only cells parted by blanks can differ in number here; the lines of a table have passed
        // the same test above.
        if (cells.size() != first.size()) return shape;
        for (std::size_t c = 0; c < cells.size(); ++c) numbersBelow[c] = numbersBelow[c] && numberCell(cells[c]);
    }
    // One such column is enough: name,x over a,1 is a header because of x over 1.
    for (std::size_t c = 0; c < first.size(); ++c)
        shape.headerRow = shape.headerRow || (first.size() >= 2 && numbersBelow[c] && !numberCell(first[c]));
    return shape;
}

std::string fileHead(const std::string& path, std::size_t bytes) {
    std::string head(bytes, '\0');
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "";
    head.resize(std::fread(head.data(), 1, bytes, file));
    std::fclose(file);
    return head;
}
