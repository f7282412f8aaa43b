/*
 * Turns column descriptions into CSV text and reads such a file back with strict checks.
 * formatColumnTable builds each row with csvCell and shortestText; readColumnTable takes it apart
 * with splitCells and finiteNumber, line by line. The reader gives up at the first bad row,
 * closing the file before it raises the error.
 */
#include "column_table.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "run_error.h"
#include "text_input.h"

const char* const columnTableHeader = "component,name,scale,offset,factor";

namespace {

std::string shortestText(double value) {
    char buffer[64];
    // The longest shortest form, such as -2.2250738585072014e-308, has 24 characters, so the
    // buffer suffices. No zero byte is written, hence the end taken from result.ptr.
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The cells of one line: CSV quoting, no line end inside a cell. False for a
// quote that is not closed or text after a closing quote.
bool splitCells(const std::string& line, std::vector<std::string>& cells) {
    // Starting with one empty cell makes the count one more than the separating commas: a,,"b,c"
    // gives three cells, the second empty.
    cells.assign(1, "");
    std::size_t p = 0;
    while (p < line.size()) {
        if (line[p] == ',') {
            cells.emplace_back();
            ++p;
        } else if (line[p] == '"' && cells.back().empty()) {
            ++p;
            for (;;) {
                if (p >= line.size()) return false;
                if (line[p] == '"') {
                    // A doubled quote inside a quoted cell stands for one quote, so "a""b" yields
                    // a"b and the cell stays open.
                    if (p + 1 < line.size() && line[p + 1] == '"') {
                        cells.back().push_back('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                cells.back().push_back(line[p++]);
            }
            if (p < line.size() && line[p] != ',') return false;
        } else {
            cells.back().push_back(line[p++]);
        }
    }
    return true;
}

bool finiteNumber(const std::string& text, double& value) {
    const char* last = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), last, value);
    // from_chars stops at the first character it cannot use, so 1.5x is refused by the test
    // against `last`. It also accepts inf and nan, which isfinite turns away.
    return !text.empty() && result.ec == std::errc() && result.ptr == last && std::isfinite(value);
}

}  // namespace

std::string csvCell(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

std::string formatColumnTable(const std::vector<ColumnInfo>& columns) {
    std::string text = std::string(columnTableHeader) + "\n";
    for (std::size_t k = 0; k < columns.size(); ++k) {
        std::string name = columns[k].name;
        // The reader takes one line per row even inside quotes, so a line end in a name would
        // split its row.
        for (char& c : name)
            if (c == '\n' || c == '\r') c = ' ';
        text += std::to_string(k) + "," + csvCell(name) + "," + columns[k].scale + "," +
                shortestText(columns[k].offset) + "," + shortestText(columns[k].factor) + "\n";
    }
    return text;
}

std::vector<ColumnInfo> readColumnTable(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) raiseFileError(ErrorKind::fileOpen, path, "open", errno);
    std::vector<ColumnInfo> columns;
    std::string line;
    std::vector<std::string> cells;
    long long number = 0;
    while (readWholeLine(file, line)) {
        ++number;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (number == 1) {
            // A spreadsheet that saved the file may have put a byte order mark first.
            line.erase(0, byteOrderMarkLength(line));
            if (line != columnTableHeader) {
                std::fclose(file);
                raiseError(ErrorKind::input,
                           where + "not a columns file: the first line must be \"" + columnTableHeader + "\"");
            }
            continue;
        }
        // Skipped after counting, so the line numbers in messages still match the file.
        if (isBlankLine(line)) continue;
        ColumnInfo column;
        // The file handle has no owner that closes it, so each failing check goes through here.
        const auto fail = [&](const std::string& what) {
            std::fclose(file);
            raiseError(ErrorKind::input, where + what);
        };
        if (!splitCells(line, cells) || cells.size() != 5) fail("expected five cells: " + std::string(columnTableHeader));
        // The rows read so far give the component due next, which catches gaps, repeats and wrong
        // order. The comparison is of text, so 00 does not pass for 0.
        if (cells[0] != std::to_string(columns.size()))
            fail("expected component " + std::to_string(columns.size()) + ", found \"" + cells[0] + "\"");
        column.name = cells[1];
        column.scale = cells[2];
        if (column.scale != "identity" && column.scale != "zscore" && column.scale != "minmax")
            fail("scale \"" + column.scale + "\" is not identity, zscore or minmax");
        if (!finiteNumber(cells[3], column.offset)) fail("offset \"" + cells[3] + "\" is not a finite number");
        if (!finiteNumber(cells[4], column.factor) || column.factor == 0.0)
            fail("factor \"" + cells[4] + "\" is not a finite number other than 0");
        columns.push_back(std::move(column));
    }
    const bool failed = std::ferror(file) != 0;
    // Kept before fclose, which may change errno.
    const int error = errno;
    std::fclose(file);
    if (failed) raiseFileError(ErrorKind::fileRead, path, "read", error);
    // A file with only the header has number 1 and returns an empty table.
    if (number == 0) raiseError(ErrorKind::inputEndsEarly, path + ": not a columns file: it is empty");
    return columns;
}
