/*
 * Splits the text of a table into an optional header, data rows and the line each row starts on.
 * detectTableFormat picks the separator from the first line that is not blank; readTable then
 * walks the text once, by one branch for cells between blanks and another for delimited and quoted
 * cells. Rows may differ in their number of cells, so a caller that needs them equal has to check.
 */
#include "table_reader.h"

#include "run_error.h"
#include "text_input.h"

namespace {

// Counting the carriage return as a blank lets files with CR LF line ends through: it is trimmed
// off the last cell, and a line holding nothing else is blank.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string trimmed(const std::string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

bool blankLine(const std::string& text, std::size_t from, std::size_t to) {
    for (std::size_t p = from; p < to; ++p)
        if (!isBlank(text[p])) return false;
    return true;
}

}  // namespace

// `header` keeps its default of false, since the separator says nothing about column names.
TableFormat detectTableFormat(const std::string& text) {
    TableFormat format;
    std::size_t start = byteOrderMarkLength(text);
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (!blankLine(text, start, end)) {
            const std::string line = text.substr(start, end - start);
            if (line.find(',') != std::string::npos) {
                format.delimiter = ',';
            } else if (line.find('\t') != std::string::npos) {
                format.delimiter = '\t';
            } else {
                format.whitespace = true;
            }
            return format;
        }
        start = end + 1;
    }
    format.whitespace = true;
    return format;
}

Table readTable(const std::string& text, const TableFormat& format, const std::string& source) {
    Table table;
    std::vector<std::vector<std::string>> rows;
    std::vector<long long> lines;
    long long line = 1;
    // A byte order mark is no part of the first cell.
    std::size_t pos = byteOrderMarkLength(text);
    while (pos < text.size()) {
        std::size_t lineEnd = text.find('\n', pos);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        // A line of tabs alone is skipped even when the tab is the delimiter, so it gives no row
        // of empty cells.
        if (blankLine(text, pos, lineEnd)) {
            pos = lineEnd + 1;
            ++line;
            continue;
        }
        const long long rowLine = line;
        std::vector<std::string> cells;
        if (format.whitespace) {
            std::size_t p = pos;
            while (p < lineEnd) {
                while (p < lineEnd && isBlank(text[p])) ++p;
                const std::size_t start = p;
                while (p < lineEnd && !isBlank(text[p])) ++p;
                if (p > start) cells.push_back(text.substr(start, p - start));
            }
            pos = lineEnd + 1;
            ++line;
        } else {
            // One cell at a time; a quoted cell may hold delimiters, line ends
            // and doubled quotes.
            std::string cell;
            bool quotedCell = false;
            std::size_t p = pos;
            // Skipping blanks stops at the delimiter, because a tab can be both and empty cells
            // would vanish. Each pass adds one cell: a,,b gives three, and a delimiter at the end
            // of a row adds an empty one.
            for (;;) {
                while (p < text.size() && isBlank(text[p]) && text[p] != format.delimiter) ++p;
                if (p < text.size() && text[p] == '"') {
                    quotedCell = true;
                    // The error names the line of the opening quote, as the end of the text would
                    // not help to find it.
                    const long long opened = line;
                    ++p;
                    for (;;) {
                        if (p >= text.size())
                            raiseError(ErrorKind::inputEndsEarly,
                                       source + ":" + std::to_string(opened) + ": a quoted cell never ends");
                        if (text[p] == '"') {
                            if (p + 1 < text.size() && text[p + 1] == '"') {
                                cell.push_back('"');
                                p += 2;
                                continue;
                            }
                            ++p;
                            break;
                        }
                        if (text[p] == '\n') ++line;
                        cell.push_back(text[p++]);
                    }
                }
                // Holds a whole unquoted cell, or what follows a closing quote. Only this part is
                // trimmed, so blanks inside quotes stay.
                std::string rest;
                while (p < text.size() && text[p] != format.delimiter && text[p] != '\n') rest.push_back(text[p++]);
                // Blanks (and a carriage return) after a closing quote are dropped.
                cells.push_back(quotedCell ? cell + trimmed(rest) : trimmed(rest));
                cell.clear();
                quotedCell = false;
                if (p < text.size() && text[p] == format.delimiter) {
                    ++p;
                    continue;
                }
                break;
            }
            // At the end of the text this passes its size, which ends the outer loop.
            pos = p + 1;
            ++line;
        }
        rows.push_back(std::move(cells));
        lines.push_back(rowLine);
    }
    // The header's line number is skipped along with its row, so `rows` and `lines` share one
    // index.
    std::size_t first = 0;
    if (format.header && !rows.empty()) {
        table.header = rows[0];
        first = 1;
    }
    for (std::size_t r = first; r < rows.size(); ++r) {
        table.rows.push_back(std::move(rows[r]));
        table.lines.push_back(lines[r]);
    }
    return table;
}
