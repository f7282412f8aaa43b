/*
 * Parses the arguments of somtool's bmu command, loads the map and data files, and writes the
 * winner table of the records as CSV.
 */
#include <string>
#include <vector>

#include "command_support.h"
#include "commands.h"
#include "maps/file_access.h"
#include "winner_table.h"

int runBmu(int argc, char** argv) {
    const ParsedArguments arguments =
        parseArguments("bmu", argc, argv, {paramOption, mapOption, outputOption, columnsOption});
    if (arguments.help) return showHelp("bmu");
    const std::string output = outputPath(arguments);
    requireDataFiles("bmu", arguments);
    loadMapAndData(arguments);
    const std::vector<ColumnInfo> columns = loadColumns(arguments);
    // findWinnerTable is given only the file names, so the map and records must be loaded by now.
    writeOutput(output, winnerTableCsv(findWinnerTable(arguments.operands), arguments.operands, columns));
    return 0;
}
