#include <string>
#include <vector>

#include "command_support.h"
#include "commands.h"
#include "map_access.h"
#include "record_labels.h"
#include "tool_files.h"

namespace {

// A CSV cell: quoted when it holds a comma, a quote or a line end.
std::string csvCell(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

}  // namespace

int runBmu(int argc, char** argv) {
    const ParsedArguments arguments =
        parseArguments("bmu", argc, argv, {paramOption, mapOption, outputOption, columnsOption});
    if (arguments.help) return showHelp("bmu");
    const std::string output = outputPath(arguments);
    requireDataFiles("bmu", arguments);
    loadMapAndData(arguments);
    const std::vector<ColumnInfo> columns = loadColumns(arguments);
    const RecordList list = collectRecords();
    const std::vector<std::string> labels = recordLabels(arguments.operands);
    const std::vector<int> winners = findWinnerNodes(list.records.data(), list.records.size());
    const MapGeometry map = mapGeometry();
    std::vector<std::string> fileCells;
    for (const std::string& path : arguments.operands) fileCells.push_back(csvCell(path));
    std::string text = "file,record,row,col,distance,label";
    for (const ColumnInfo& column : columns) {
        text += ',';
        text += csvCell(column.name);
    }
    text += "\n";
    for (std::size_t r = 0; r < list.records.size(); ++r) {
        const int node = winners[r];
        const double distance = distanceToNode(list.records[r], node);
        text += fileCells[static_cast<std::size_t>(list.file[r])] + "," + std::to_string(list.number[r]) + "," +
                std::to_string(map.row(node)) + "," + std::to_string(map.column(node)) + "," +
                exactNumber(distance) + "," + csvCell(labels[r]);
        // The winner's weights in the table's units.
        for (std::size_t k = 0; k < columns.size(); ++k) {
            text += ',';
            text += exactNumber(originalUnits(columns[k], nodeVector(node)[k]));
        }
        text += "\n";
    }
    writeOutput(output, text);
    return 0;
}
