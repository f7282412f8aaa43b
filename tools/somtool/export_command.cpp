// somtool export: the map and its measures as files that numpy, pandas and R
// read as they stand.
#include <string>
#include <vector>

#include "column_table.h"
#include "command_support.h"
#include "commands.h"
#include "map_access.h"
#include "maps/file_access.h"
#include "maps/map_measures.h"
#include "npy_file.h"
#include "run_error.h"
#include "winner_table.h"

namespace {

// Filled once by readExportRequest and then passed on as const, so the functions that build the
// file can rely on the checks made there.
struct ExportRequest {
    std::string what;
    std::string format;
    std::string output;
    bool originalUnits = false;
};

// Reads nothing but the command line. runExport calls it before the map is loaded, so a wrong
// option is reported without waiting for the files.
ExportRequest readExportRequest(const ParsedArguments& arguments) {
    ExportRequest request;
    // The next statement dereferences the optional that value() gives, so the option must be known
    // to be there first.
    if (!arguments.has("what"))
        raiseError(ErrorKind::usage, "export: --what is required (codebook, umatrix, hits or bmu)");
    request.what = parseChoiceOption("--what", *arguments.value("what"), {"codebook", "umatrix", "hits", "bmu"});
    request.format = parseChoiceOption("--format", arguments.value("format").value_or("csv"), {"csv", "npy"});
    request.output = outputPath(arguments);
    if (request.output.empty()) raiseError(ErrorKind::usage, "export: -o FILE is required");
    // True as the second argument just for the codebook, since codebookFile is the one place here
    // that uses originalUnits.
    request.originalUnits = originalUnitsOption(arguments, request.what == "codebook", "--what codebook");
    // Hits and winners are counted over records, while the codebook and the U-matrix follow from
    // the map alone.
    if (request.what == "hits" || request.what == "bmu") requireDataFiles("export --what " + request.what, arguments);
    else if (!arguments.operands.empty())
        raiseError(ErrorKind::usage, "export: data files are read only by --what hits and bmu");
    return request;
}

// The header of a table of one line per node: row,col and the value names.
std::string nodeTableHeader(const std::vector<std::string>& names) {
    std::string header = "row,col";
    // Column names can come from the user's columns file, so each goes through csvCell. The names
    // "a" and "b" give the header row,col,a,b.
    for (const std::string& name : names) {
        header += ',';
        header += csvCell(name);
    }
    return header + "\n";
}

// One line per node in row-major order: its row, column and `width` values.
std::string nodeTableCsv(const std::vector<std::string>& names, const std::vector<double>& values) {
    // Expects nodes() times names.size() values, node by node. With 3 names, value 1 of node 2 is
    // read at 2 * 3 + 1 = 7.
    const MapGeometry map = mapGeometry();
    const std::size_t width = names.size();
    std::string text = nodeTableHeader(names);
    for (long long n = 0; n < map.nodes(); ++n) {
        text += std::to_string(map.row(n)) + "," + std::to_string(map.column(n));
        for (std::size_t k = 0; k < width; ++k) {
            text += ',';
            text += exactNumber(values[static_cast<std::size_t>(n) * width + k]);
        }
        text += "\n";
    }
    return text;
}

std::string codebookFile(const ExportRequest& request, const std::vector<ColumnInfo>& columns) {
    const MapGeometry map = mapGeometry();
    std::vector<double> values;
    // Node outermost and component innermost is the order that both writers below expect. On a map
    // of 2 rows, 3 columns and 4 components, component 1 of node (1, 2) lies at 5 * 4 + 1 = 21.
    for (long long n = 0; n < map.nodes(); ++n) {
        const double* weights = nodeVector(n);
        for (int k = 0; k < map.dimension; ++k)
            values.push_back(request.originalUnits ? originalUnits(columns[static_cast<std::size_t>(k)], weights[k])
                                                   : weights[k]);
    }
    if (request.format == "npy") return npyFile({map.rows, map.columns, map.dimension}, values);
    std::vector<std::string> names;
    // Without a columns file the names are "component 0", "component 1" and so on, numbered from 0
    // like plot's --component.
    for (int k = 0; k < map.dimension; ++k)
        names.push_back(columns.empty() ? "component " + std::to_string(k) : columns[static_cast<std::size_t>(k)].name);
    return nodeTableCsv(names, values);
}

// One value per node in row-major order; `name` heads the CSV column and is not used for npy.
std::string nodeValuesFile(const ExportRequest& request, const std::string& name, const std::vector<double>& values) {
    const MapGeometry map = mapGeometry();
    if (request.format == "npy") return npyFile({map.rows, map.columns}, values);
    return nodeTableCsv({name}, values);
}

// npy: one row per record of file, record, row, col and distance.
std::string winnersFile(const ExportRequest& request, const ParsedArguments& arguments,
                        const std::vector<ColumnInfo>& columns) {
    const WinnerTable table = findWinnerTable(arguments.operands);
    // The CSV form takes the file names and columns as well, whereas the npy form below holds
    // numbers alone.
    if (request.format == "csv") return winnerTableCsv(table, arguments.operands, columns);
    const MapGeometry map = mapGeometry();
    std::vector<double> values;
    for (std::size_t r = 0; r < table.node.size(); ++r) {
        // An npy array has one element type, so the indices become doubles too. Record 7 of file
        // 0, won by node (1, 2) at distance 0.5, gives 0, 7, 1, 2, 0.5.
        values.insert(values.end(), {static_cast<double>(table.file[r]), static_cast<double>(table.record[r]),
                                     static_cast<double>(map.row(table.node[r])),
                                     static_cast<double>(map.column(table.node[r])), table.distance[r]});
    }
    return npyFile({static_cast<long long>(table.node.size()), 5}, values);
}

std::string exportFile(const ExportRequest& request, const ParsedArguments& arguments) {
    const std::vector<ColumnInfo> columns = loadColumns(arguments);
    if (request.what == "codebook") return codebookFile(request, columns);
    if (request.what == "umatrix") return nodeValuesFile(request, "umatrix", uMatrix());
    if (request.what == "bmu") return winnersFile(request, arguments, columns);
    // What remains here is "hits", as the option was held to four words.
    const RecordList list = collectRecords();
    std::vector<double> hits;
    for (long long count : hitCounts(list.records.data(), list.records.size())) hits.push_back(static_cast<double>(count));
    return nodeValuesFile(request, "hits", hits);
}

}  // namespace

// The whole text is built before writeOutput is called, and help is answered before --what and -o
// are required.
int runExport(int argc, char** argv) {
    const ParsedArguments arguments = parseArguments(
        "export", argc, argv,
        {{"what", 0, true}, {"format", 0, true}, {"original-units", 0, false}, paramOption, mapOption, outputOption,
         columnsOption});
    if (arguments.help) return showHelp("export");
    const ExportRequest request = readExportRequest(arguments);
    loadMapAndData(arguments);
    writeOutput(request.output, exportFile(request, arguments));
    return 0;
}
