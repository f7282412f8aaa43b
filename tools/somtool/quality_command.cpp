#include <string>

#include "command_support.h"
#include "commands.h"
#include "map_measures.h"
#include "progress.h"
#include "run_error.h"
#include "tool_files.h"

int runQuality(int argc, char** argv) {
    const ParsedArguments arguments =
        parseArguments("quality", argc, argv, {paramOption, mapOption, outputOption});
    if (arguments.help) return showHelp("quality");
    const std::string output = outputPath(arguments);
    requireDataFiles("quality", arguments);
    loadMapAndData(arguments);
    const RecordList list = collectRecords();
    if (list.records.empty()) raiseError("the data files hold no record to measure the map with");
    MapQuality quality;
    {
        ProgressBar progress("quality", static_cast<long long>(list.records.size()));
        quality = measureQuality(list.records.data(), list.records.size(), &progress);
    }
    writeOutput(output, "quantization error: " + exactNumber(quality.quantizationError) +
                            "\ntopographic error: " + exactNumber(quality.topographicError) + "\n");
    return 0;
}
