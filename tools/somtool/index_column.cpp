/*
 * Decides whether the first column of a table holds row numbers or row names, words the finding
 * for a message and removes the column. findIndexColumn looks at the row widths first, then at the
 * values and last at the header cell. The kind it settles on steers the other two functions: it
 * picks the wording, and it tells dropFirstColumn whether the header loses a cell too.
 */
#include "index_column.h"

#include <charconv>
#include <cmath>
#include <system_error>

bool namedLikeRowNames(const std::string& name) {
    return name.empty() || name == "X" || name == "row.names" || name.rfind("Unnamed: 0", 0) == 0;
}

bool countsByOne(const std::vector<double>& values) {
    // A NaN equals nothing, so testing for "not equal" here and in the loop refuses it as well.
    if (values.size() < 3 || !(std::floor(values[0]) == values[0])) return false;
    for (std::size_t r = 1; r < values.size(); ++r)
        if (!(values[r] == values[r - 1] + 1.0)) return false;
    return true;
}

namespace {

// The first cell of every row as a number; false when one is not a number.
bool firstCells(const Table& table, std::vector<double>& values) {
    values.clear();
    for (const std::vector<std::string>& row : table.rows) {
        if (row.empty()) return false;
        const std::string& cell = row[0];
        double value = 0.0;
        const char* last = cell.data() + cell.size();
        const std::from_chars_result result = std::from_chars(cell.data(), last, value);
        // The pointer test refuses trailing text: "12a" stops at the "a", and that one cell makes
        // the whole column not numeric.
        if (cell.empty() || result.ec != std::errc() || result.ptr != last) return false;
        values.push_back(value);
    }
    return true;
}

std::string countText(double value) {
    char text[32];
    // Fixed notation without decimals writes 1000000 where the shortest form would be 1e+06.
    std::to_chars_result result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 0);
    return std::string(text, result.ptr);
}

}  // namespace

IndexColumn findIndexColumn(const Table& table) {
    IndexColumn index;
    if (table.rows.empty()) return index;
    if (!table.header.empty()) {
        // With a header of 3 cells, every row must have exactly 4; a single row of another width
        // rules this kind out.
        bool longer = table.rows.size() >= 2;
        for (const std::vector<std::string>& row : table.rows)
            if (row.size() != table.header.size() + 1) longer = false;
        if (longer) {
            index.kind = IndexColumn::unheaded;
            return index;
        }
        index.name = table.header[0];
    }
    std::vector<double> values;
    // Counting is tested before the name, so a column "X" holding 1, 2, 3 is reported as counting.
    // The name test needs a header: without one, index.name is still empty and would pass as a
    // row-name header.
    if (firstCells(table, values) && countsByOne(values)) {
        index.kind = IndexColumn::counting;
        index.first = values[0];
    } else if (!table.header.empty() && namedLikeRowNames(index.name)) {
        index.kind = IndexColumn::named;
    }
    return index;
}

std::string describeIndexColumn(const IndexColumn& index, const Table& table) {
    const std::string quoted = "\"" + index.name + "\"";
    switch (index.kind) {
        case IndexColumn::counting:
            return "column 1" + (table.header.empty() ? std::string() : " (" + quoted + ")") + " counts " +
                   countText(index.first) + ", " + countText(index.first + 1) + ", " + countText(index.first + 2) +
                   ", ...";
        case IndexColumn::named:
            return "column 1 is named " + quoted;
        case IndexColumn::unheaded:
            return "every row has one cell more than the header (" + std::to_string(table.header.size()) + ")";
        case IndexColumn::none:
            break;
    }
    return "";
}

void dropFirstColumn(Table& table, IndexColumn::Kind kind) {
    for (std::vector<std::string>& row : table.rows)
        if (!row.empty()) row.erase(row.begin());
    // An unheaded column has no header cell, so erasing one would shift every name off its data.
    if (kind != IndexColumn::unheaded && !table.header.empty()) table.header.erase(table.header.begin());
}
