#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

#include "command_support.h"
#include "file_replacement.h"
#include "map_files.h"
#include "parameter_text.h"
#include "commands.h"
#include "run_error.h"
#include "cell_numbers.h"
#include "table_reader.h"
#include "tool_files.h"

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
            raiseError("--delimiter: expected one character, 'tab' or 'whitespace', got '" + *delimiter + "'");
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
        if (number < 1) raiseError(option + ": column numbers start at 1, got '" + item + "'");
        return number - 1;
    }
    for (std::size_t c = 0; c < table.header.size(); ++c)
        if (table.header[c] == item) return static_cast<int>(c);
    if (table.header.empty())
        raiseError(option + ": '" + item + "' is not a column number (names need --header)");
    raiseError(option + ": no column is named '" + item + "'");
}

std::vector<int> resolveColumnList(const std::string& value, const Table& table) {
    std::vector<int> columns;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        const std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty()) raiseError("--columns: an empty item in '" + value + "'");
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
                if (b < a) raiseError("--columns: the range '" + item + "' runs backwards");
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
    if (std::ferror(stdin)) raiseError("standard input: cannot read the table: " + systemErrorText(errno));
    return text;
}

std::string oneLine(const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

std::string columnName(const Table& table, int column) {
    std::string name = "column " + std::to_string(column + 1);
    if (static_cast<std::size_t>(column) < table.header.size() && !table.header[column].empty())
        name += " (\"" + table.header[column] + "\")";
    return name;
}

}  // namespace

int runConvert(int argc, char** argv) {
    const ParsedArguments arguments = parseArguments(
        "convert", argc, argv,
        {{"header", 0, false}, {"delimiter", 0, true}, {"columns", 0, true}, {"label", 0, true},
         {"param-out", 0, true}, {"iterations", 0, true}, {"max-map-size", 0, true}, {"beta", 0, true},
         outputOption});
    if (arguments.help) return showHelp("convert");
    const int iterations = parseIntegerOption("--iterations", arguments.value("iterations").value_or("50"), 0, 2147483647);
    const int maxMapSize = parseIntegerOption("--max-map-size", arguments.value("max-map-size").value_or("64"), 1, 2147483647);
    const int beta = parseIntegerOption("--beta", arguments.value("beta").value_or("4"), 0, 2147483647);
    const std::string output = outputPath(arguments);
    const std::string paramOut = arguments.value("param-out").value_or("");
    if (arguments.has("param-out") && paramOut.empty()) raiseError("--param-out: the file name is empty");
    if (arguments.operands.size() != 1)
        raiseError("convert: expected one table file, got " + std::to_string(arguments.operands.size()) +
                   " (see 'somtool convert --help')");
    const std::string source = arguments.operands[0];
    const std::string text = source == "-" ? readStandardInput() : readTextFile(source);
    const Table table = readTable(text, chooseFormat(arguments, text), source);
    if (table.rows.empty()) raiseError(source + ": the table has no data row");

    int label = -1;
    if (const auto value = arguments.value("label")) label = resolveColumn("--label", *value, table);
    std::vector<int> columns;
    if (const auto value = arguments.value("columns")) {
        columns = resolveColumnList(*value, table);
    } else {
        const std::size_t width = table.header.empty() ? table.rows[0].size() : table.header.size();
        for (std::size_t c = 0; c < width; ++c)
            if (static_cast<int>(c) != label) columns.push_back(static_cast<int>(c));
    }
    if (columns.empty()) raiseError(source + ": no column is left to form the records");

    std::string data;
    std::string number;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::vector<std::string>& cells = table.rows[r];
        const std::string where = source + ":" + std::to_string(table.lines[r]) + ": row " + std::to_string(r);
        auto cellAt = [&](int column) -> const std::string& {
            if (static_cast<std::size_t>(column) >= cells.size())
                raiseError(where + " has " + std::to_string(cells.size()) + " cells; " + columnName(table, column) +
                           " is missing");
            return cells[static_cast<std::size_t>(column)];
        };
        data += "record " + std::to_string(r) + ", table line " + std::to_string(table.lines[r]) + "\n";
        data += (label >= 0 ? oneLine(cellAt(label)) : std::string()) + "\n";
        for (std::size_t n = 0; n < columns.size(); ++n) {
            const std::string& cell = cellAt(columns[n]);
            if (!dataFileNumber(cell, number))
                raiseError(where + ", " + columnName(table, columns[n]) + ": \"" + cell + "\" is not a number");
            data += number;
            data.push_back(n + 1 < columns.size() ? ' ' : '\n');
        }
    }
    if (table.rows.size() > 2147483647u) raiseError(source + ": more than 2147483647 rows");
    const int dimension = static_cast<int>(columns.size());
    const std::string param = formatParameterFile({dimension, dimension, 1, static_cast<int>(table.rows.size()),
                                                   iterations, maxMapSize, beta});
    // Both files are complete before either is written.
    if (!paramOut.empty()) replaceFileContents(paramOut.c_str(), param);
    writeOutput(output, data);
    if (paramOut.empty()) std::fputs(param.c_str(), stderr);
    return 0;
}
