#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cell_numbers.h"
#include "column_table.h"
#include "command_support.h"
#include "commands.h"
#include "file_replacement.h"
#include "index_column.h"
#include "map_files.h"
#include "maps/column_scaling.h"
#include "maps/file_access.h"
#include "parameter_text.h"
#include "run_error.h"
#include "standard_streams.h"
#include "table_reader.h"

namespace {

TableFormat chooseFormat(const ParsedArguments& arguments, const std::string& text) {
    TableFormat format = detectTableFormat(text);
    if (const auto delimiter = arguments.value("delimiter")) {
        if (*delimiter == "whitespace" || *delimiter == " ") {
            format.whitespace = true;
        } else if (*delimiter == "tab" || *delimiter == "\\t" || *delimiter == "\t") {
            format.whitespace = false;
            format.delimiter = '\t';
        } else if (delimiter->size() == 1 && (*delimiter)[0] != '"' && (*delimiter)[0] != '\n') {
            format.whitespace = false;
            format.delimiter = (*delimiter)[0];
        } else {
            raiseError(ErrorKind::usage,
                       "--delimiter: expected one character, 'tab' or 'whitespace', got '" + *delimiter + "'");
        }
    }
    format.header = arguments.has("header");
    return format;
}

// A column given as a number from 1 or, with a header row, as a name.
// Returns the column's index from 0.
int resolveColumn(const std::string& option, const std::string& item, const Table& table) {
    int number = 0;
    const char* last = item.data() + item.size();
    const std::from_chars_result result = std::from_chars(item.data(), last, number);
    if (!item.empty() && result.ec == std::errc() && result.ptr == last) {
        if (number < 1) raiseError(ErrorKind::usage, option + ": column numbers start at 1, got '" + item + "'");
        return number - 1;
    }
    for (std::size_t c = 0; c < table.header.size(); ++c)
        if (table.header[c] == item) return static_cast<int>(c);
    if (table.header.empty())
        raiseError(ErrorKind::usage, option + ": '" + item + "' is not a column number (names need --header)");
    raiseError(ErrorKind::usage, option + ": no column is named '" + item + "'");
}

std::vector<int> resolveColumnList(const std::string& value, const Table& table) {
    std::vector<int> columns;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        const std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty()) raiseError(ErrorKind::usage, "--columns: an empty item in '" + value + "'");
        const std::size_t dash = item.find('-', 1);
        int a = 0, b = 0;
        bool range = false;
        if (dash != std::string::npos) {
            const std::string left = item.substr(0, dash), right = item.substr(dash + 1);
            int x = 0, y = 0;
            const bool leftNumber = std::from_chars(left.data(), left.data() + left.size(), x).ptr ==
                                        left.data() + left.size() && !left.empty();
            const bool rightNumber = std::from_chars(right.data(), right.data() + right.size(), y).ptr ==
                                         right.data() + right.size() && !right.empty();
            if (leftNumber && rightNumber) {
                range = true;
                a = resolveColumn("--columns", left, table);
                b = resolveColumn("--columns", right, table);
                if (b < a) raiseError(ErrorKind::usage, "--columns: the range '" + item + "' runs backwards");
            }
        }
        if (!range) a = b = resolveColumn("--columns", item, table);
        for (int c = a; c <= b; ++c) columns.push_back(c);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return columns;
}

std::string readStandardInput() {
    std::string text;
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, got);
    if (std::ferror(stdin)) raiseFileError(ErrorKind::fileRead, "standard input", "read the table", errno);
    return text;
}

std::string oneLine(const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

// A cell as a message shows it: control characters (a NUL byte would end the
// message) written as \xHH.
std::string shownCell(const std::string& cell) {
    std::string shown;
    for (unsigned char c : cell) {
        if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        } else {
            shown.push_back(static_cast<char>(c));
        }
    }
    return shown;
}

std::string columnName(const Table& table, int column) {
    std::string name = "column " + std::to_string(column + 1);
    if (static_cast<std::size_t>(column) < table.header.size() && !table.header[column].empty())
        name += " (\"" + shownCell(table.header[column]) + "\")";
    return name;
}

// What the command line asks for, checked before the table is read.
struct ConvertRequest {
    int iterations = 50;
    int maxMapSize = 64;
    int beta = 4;
    std::string output;      // empty for standard output
    std::string paramOut;    // empty for standard error
    std::string columnsOut;  // empty for none
    std::string scale = "identity";
    std::string source;
};

// Two outputs of one run must not be one file: the second would replace the first.
void refuseSameOutput(const std::string& firstOption, const std::string& first, const std::string& secondOption,
                      const std::string& second) {
    if (first.empty() || second.empty()) return;
    const auto resolved = [](const std::string& path) {
        std::error_code error;
        const std::filesystem::path whole = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
        return error ? std::filesystem::path(path) : whole;
    };
    const bool same = first == second || resolved(first) == resolved(second);
    if (same)
        raiseError(ErrorKind::usage,
                   "convert: " + firstOption + " and " + secondOption + " name the same file '" + second + "'");
}

ConvertRequest readConvertRequest(const ParsedArguments& arguments) {
    ConvertRequest request;
    request.iterations = parseIntegerOption("--iterations", arguments.value("iterations").value_or("50"), 0, 2147483647);
    request.maxMapSize = parseIntegerOption("--max-map-size", arguments.value("max-map-size").value_or("64"), 1, 2147483647);
    request.beta = parseIntegerOption("--beta", arguments.value("beta").value_or("4"), 0, 2147483647);
    if (const auto scale = arguments.value("scale"))
        request.scale = parseChoiceOption("--scale", *scale, {"zscore", "minmax"});
    request.output = outputPath(arguments);
    request.paramOut = arguments.value("param-out").value_or("");
    if (arguments.has("param-out") && request.paramOut.empty())
        raiseError(ErrorKind::usage, "--param-out: the file name is empty");
    request.columnsOut = arguments.value("columns-out").value_or("");
    if (arguments.has("columns-out") && request.columnsOut.empty())
        raiseError(ErrorKind::usage, "--columns-out: the file name is empty");
    refuseSameOutput("-o", request.output, "--param-out", request.paramOut);
    refuseSameOutput("-o", request.output, "--columns-out", request.columnsOut);
    refuseSameOutput("--param-out", request.paramOut, "--columns-out", request.columnsOut);
    if (arguments.operands.size() != 1)
        raiseError(ErrorKind::usage,
                   "convert: expected one table file, got " + std::to_string(arguments.operands.size()) +
                       " (see 'somtool convert --help')");
    request.source = arguments.operands[0];
    return request;
}

Table readSourceTable(const ParsedArguments& arguments, const std::string& source) {
    const std::string text = source == "-" ? readStandardInput() : readTextFile(source);
    Table table = readTable(text, chooseFormat(arguments, text), source);
    if (table.rows.empty()) raiseError(ErrorKind::input, source + ": the table has no data row");
    if (table.rows.size() > 2147483647u) raiseError(ErrorKind::input, source + ": more than 2147483647 rows");
    return table;
}

// The label column (-1 for none) and the columns that form a record.
struct ColumnChoice {
    int label = -1;
    std::vector<int> columns;
};

// The columns file that --columns names instead of a list, when it does: a
// file whose first line is the columns file's header. New records are then
// made of the columns it names, found by name, and scaled by its offsets
// and factors, in the units of the training that wrote it.
std::optional<std::string> storedColumnsPath(const ParsedArguments& arguments) {
    const auto value = arguments.value("columns");
    if (!value || value->empty()) return std::nullopt;
    std::error_code error;
    if (!std::filesystem::is_regular_file(*value, error)) return std::nullopt;
    std::FILE* file = std::fopen(value->c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    char first[64] = {};
    const bool read = std::fgets(first, sizeof first, file) != nullptr;
    std::fclose(file);
    std::string line = read ? first : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line != columnTableHeader) return std::nullopt;
    return *value;
}

// The name a column has in the columns file: its header name, or
// "column N" (from 1) where the table has none.
std::string storedName(const Table& table, std::size_t column) {
    return column < table.header.size() && !table.header[column].empty() ? table.header[column]
                                                                           : "column " + std::to_string(column + 1);
}

// The table's columns under the names of the columns file, in its order.
// Every name must be found; the table's other columns are left out.
std::vector<int> matchStoredColumns(const std::vector<ColumnInfo>& stored, const Table& table,
                                    const std::string& source, const std::string& columnsPath) {
    const std::size_t width = std::max(table.header.size(), table.rows[0].size());
    std::vector<int> columns;
    std::vector<std::string> missing;
    for (const ColumnInfo& info : stored) {
        int found = -1;
        for (std::size_t c = 0; c < width && found < 0; ++c)
            if (storedName(table, c) == info.name) found = static_cast<int>(c);
        if (found < 0) {
            std::string quoted = "'";
            quoted += shownCell(info.name);
            quoted += "'";
            missing.push_back(std::move(quoted));
        }
        columns.push_back(found);
    }
    if (!missing.empty()) {
        std::string list;
        for (const std::string& name : missing) {
            if (!list.empty()) list += ", ";
            list += name;
        }
        raiseError(ErrorKind::input,
                   source + ": the columns do not match " + columnsPath + ": no column is named " + list +
                       (table.header.empty() ? " (names need --header)" : ""));
    }
    return columns;
}

// With `leaveOutFirst` (--drop-index) column 1 is no part of the default
// columns, and naming it as a column or the label is refused.
ColumnChoice chooseColumns(const ParsedArguments& arguments, const Table& table, const std::string& source,
                           bool leaveOutFirst) {
    ColumnChoice choice;
    if (const auto value = arguments.value("label")) choice.label = resolveColumn("--label", *value, table);
    if (const auto value = arguments.value("columns")) {
        choice.columns = resolveColumnList(*value, table);
    } else {
        const std::size_t width = table.header.empty() ? table.rows[0].size() : table.header.size();
        for (std::size_t c = leaveOutFirst ? 1 : 0; c < width; ++c)
            if (static_cast<int>(c) != choice.label) choice.columns.push_back(static_cast<int>(c));
    }
    if (leaveOutFirst) {
        if (choice.label == 0) raiseError(ErrorKind::usage, "--drop-index leaves column 1 out, and --label names it");
        for (int column : choice.columns)
            if (column == 0) raiseError(ErrorKind::usage, "--drop-index leaves column 1 out, and --columns names it");
    }
    if (choice.columns.empty()) raiseError(ErrorKind::input, source + ": no column is left to form the records");
    return choice;
}

// A row of more cells than the header names (or, without a header, than the
// first row holds) would lose the cells beyond silently: refused, as a row
// of too few cells is.
void refuseLongRows(const Table& table, const IndexColumn& index, const std::string& source) {
    const bool header = !table.header.empty();
    const std::size_t width = header ? table.header.size() : table.rows[0].size();
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        if (table.rows[r].size() <= width) continue;
        std::string message = source + ":" + std::to_string(table.lines[r]) + ": row " + std::to_string(r) + " has " +
                              std::to_string(table.rows[r].size()) + " cells; " +
                              (header ? "the header names " + std::to_string(width) + " columns"
                                      : "row 0 has " + std::to_string(width));
        if (index.kind == IndexColumn::unheaded)
            message += " (every row has one more: row names without a header cell, as R's write.table writes "
                       "them; --drop-index leaves them out)";
        raiseError(ErrorKind::input, message);
    }
}

// --drop-index: the first column goes, when it is one of row numbers or
// names; any other first column is data, which the option must not take.
IndexColumn leaveOutIndex(Table& table, const std::string& source) {
    const IndexColumn index = findIndexColumn(table);
    if (index.kind == IndexColumn::none) {
        const std::string name = table.header.empty() ? "" : " (\"" + shownCell(table.header[0]) + "\")";
        raiseError(ErrorKind::input, source + ": --drop-index: column 1" + name +
                                         " neither counts 1, 2, 3, ... nor is named like row names (\"\", "
                                         "\"Unnamed: 0\", \"X\", \"row.names\"); --columns picks the columns to keep");
    }
    // Row names without a header cell: the header already names the rest.
    if (index.kind == IndexColumn::unheaded) dropFirstColumn(table, index.kind);
    return index;
}

// Each row's label and the numbers of its record, as the data file's number
// syntax writes them.
struct ConvertedRows {
    std::vector<std::string> labels;
    std::vector<std::vector<std::string>> numbers;  // per row, per chosen column
};

ConvertedRows convertRows(const Table& table, const ColumnChoice& choice, const std::string& source) {
    ConvertedRows converted;
    std::string number;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::vector<std::string>& cells = table.rows[r];
        const std::string where = source + ":" + std::to_string(table.lines[r]) + ": row " + std::to_string(r);
        auto cellAt = [&](int column) -> const std::string& {
            if (static_cast<std::size_t>(column) >= cells.size())
                raiseError(ErrorKind::input,
                           where + " has " + std::to_string(cells.size()) + " cells; " + columnName(table, column) +
                               " is missing");
            return cells[static_cast<std::size_t>(column)];
        };
        converted.labels.push_back(choice.label >= 0 ? oneLine(cellAt(choice.label)) : std::string());
        std::vector<std::string>& row = converted.numbers.emplace_back();
        for (int column : choice.columns) {
            const std::string& cell = cellAt(column);
            if (!dataFileNumber(cell, number))
                raiseError(ErrorKind::input,
                           where + ", " + columnName(table, column) + ": \"" + shownCell(cell) + "\" is not a number");
            row.push_back(number);
        }
    }
    return converted;
}

double numberValue(const std::string& text) {
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The offset and factor of each column under the scaling asked for:
// zscore by the mean and the sample standard deviation, minmax by the
// smallest value and the range. A column without spread keeps a factor of 1.
// A column whose factor would pass the largest double is refused: no
// columns file could hold it.
std::vector<ColumnInfo> describeColumns(const Table& table, const ColumnChoice& choice,
                                        const ConvertedRows& converted, const std::string& scale) {
    std::vector<ColumnInfo> columns;
    const std::size_t rows = converted.numbers.size();
    std::vector<double> values(rows);
    for (std::size_t n = 0; n < choice.columns.size(); ++n) {
        ColumnInfo info;
        const int c = choice.columns[n];
        info.name = static_cast<std::size_t>(c) < table.header.size() && !table.header[c].empty()
                        ? table.header[c]
                        : "column " + std::to_string(c + 1);
        info.scale = scale;
        for (std::size_t r = 0; r < rows; ++r) values[r] = numberValue(converted.numbers[r][n]);
        if (scale == "zscore") {
            const ColumnSpread spread = spreadOf(values);
            if (std::isinf(spread.deviation))
                raiseError(ErrorKind::input, "--scale zscore: the standard deviation of " + columnName(table, c) +
                                                 " is larger than the largest double");
            info.offset = spread.mean;
            info.factor = spread.deviation > 0.0 ? spread.deviation : 1.0;
        } else if (scale == "minmax") {
            double lowest = values[0], highest = lowest;
            for (std::size_t r = 1; r < rows; ++r) {
                lowest = std::min(lowest, values[r]);
                highest = std::max(highest, values[r]);
            }
            const double range = highest - lowest;
            if (std::isinf(range))
                raiseError(ErrorKind::input, "--scale minmax: the range of " + columnName(table, c) + ", from " +
                                                 exactNumber(lowest) + " to " + exactNumber(highest) +
                                                 ", is larger than the largest double");
            info.offset = lowest;
            info.factor = range > 0.0 ? range : 1.0;
        }
        if (!std::isfinite(info.offset))
            raiseError(ErrorKind::input, "--scale: the values of " + columnName(table, c) + " overflow");
        columns.push_back(std::move(info));
    }
    return columns;
}

// Scaled values as the shortest fixed-point text that reads back as them;
// columns of the identity scale keep the text they have.
void applyScaling(ConvertedRows& converted, const std::vector<ColumnInfo>& columns) {
    char buffer[400];
    for (std::vector<std::string>& row : converted.numbers) {
        for (std::size_t n = 0; n < row.size(); ++n) {
            if (columns[n].scale == "identity") continue;
            const double scaled = scaledValue(numberValue(row[n]), columns[n].offset, columns[n].factor);
            const std::to_chars_result written =
                std::to_chars(buffer, buffer + sizeof buffer, scaled, std::chars_format::fixed);
            row[n].assign(buffer, written.ptr);
        }
    }
}

// One record per row: two header lines (its number and table line, then the
// label) and one data line of its numbers.
std::string dataFileText(const Table& table, const ConvertedRows& converted) {
    std::string data;
    for (std::size_t r = 0; r < converted.numbers.size(); ++r) {
        data += "record " + std::to_string(r) + ", table line " + std::to_string(table.lines[r]) + "\n";
        data += converted.labels[r] + "\n";
        const std::vector<std::string>& numbers = converted.numbers[r];
        for (std::size_t n = 0; n < numbers.size(); ++n) {
            data += numbers[n];
            data.push_back(n + 1 < numbers.size() ? ' ' : '\n');
        }
    }
    return data;
}

}  // namespace

int runConvert(int argc, char** argv) {
    const ParsedArguments arguments = parseArguments(
        "convert", argc, argv,
        {{"header", 0, false}, {"delimiter", 0, true}, {"columns", 0, true}, {"label", 0, true},
         {"param-out", 0, true}, {"iterations", 0, true}, {"max-map-size", 0, true}, {"beta", 0, true},
         {"scale", 0, true}, {"columns-out", 0, true}, {"drop-index", 0, false}, outputOption});
    if (arguments.help) return showHelp("convert");
    const ConvertRequest request = readConvertRequest(arguments);
    const std::optional<std::string> storedPath = storedColumnsPath(arguments);
    std::vector<ColumnInfo> stored;
    if (storedPath) {
        if (arguments.has("scale"))
            raiseError(ErrorKind::usage, "--scale: the columns file " + *storedPath +
                                             " gives every column's scaling; leave --scale out");
        stored = readColumnTable(*storedPath);
    }
    Table table = readSourceTable(arguments, request.source);
    const bool dropIndex = arguments.has("drop-index");
    const IndexColumn index = dropIndex ? leaveOutIndex(table, request.source) : findIndexColumn(table);
    refuseLongRows(table, index, request.source);
    const bool leaveOutFirst = dropIndex && index.kind != IndexColumn::unheaded;
    ColumnChoice choice;
    if (storedPath) {
        if (const auto value = arguments.value("label")) choice.label = resolveColumn("--label", *value, table);
        choice.columns = matchStoredColumns(stored, table, request.source, *storedPath);
    } else {
        choice = chooseColumns(arguments, table, request.source, leaveOutFirst);
    }
    ConvertedRows converted = convertRows(table, choice, request.source);
    const std::vector<ColumnInfo> columns =
        storedPath ? stored : describeColumns(table, choice, converted, request.scale);
    if (storedPath || request.scale != "identity") applyScaling(converted, columns);

    const int dimension = static_cast<int>(choice.columns.size());
    const std::string param = formatParameterFile({dimension, dimension, 1, static_cast<int>(table.rows.size()),
                                                   request.iterations, request.maxMapSize, request.beta});
    const std::string data = dataFileText(table, converted);
    // Every file is complete before any is written.
    if (!request.columnsOut.empty()) writeOutputFile(request.columnsOut.c_str(), formatColumnTable(columns));
    if (!request.paramOut.empty()) writeOutputFile(request.paramOut.c_str(), param);
    writeOutput(request.output, data);
    if (request.paramOut.empty()) writeStandardError(param);
    // Row numbers among the components: said after the param.dat text, whose
    // reader ignores lines after its fourteenth.
    const bool indexTrains = !dropIndex && (index.kind == IndexColumn::counting || index.kind == IndexColumn::named) &&
                             std::find(choice.columns.begin(), choice.columns.end(), 0) != choice.columns.end();
    if (indexTrains)
        writeStandardError("convert: note: " + describeIndexColumn(index, table) +
                           ": row numbers or names, as R's write.csv and pandas' to_csv write them first, which "
                           "would train as a component; --drop-index leaves the column out\n");
    return 0;
}
