#include <string>

#include "command_support.h"
#include "commands.h"
#include "map_access.h"
#include "maps/file_access.h"
#include "maps/map_measures.h"
#include "progress.h"
#include "record_labels.h"
#include "run_error.h"

int runQuality(int argc, char** argv) {
    const ParsedArguments arguments =
        parseArguments("quality", argc, argv, {paramOption, mapOption, outputOption});
    if (arguments.help) return showHelp("quality");
    const std::string output = outputPath(arguments);
    requireDataFiles("quality", arguments);
    loadMapAndData(arguments);
    const RecordList list = collectRecords();
    if (list.records.empty()) raiseError(ErrorKind::input, "the data files hold no record to measure the map with");
    MapQuality quality;
    {
        ProgressBar progress("quality", static_cast<long long>(list.records.size()));
        quality = measureQuality(list.records.data(), list.records.size(),
                                 [&](long long done) { progress.update(done); });
    }
    std::string text = "quantization error: " + exactNumber(quality.quantizationError) +
                       "\ntopographic error: " + exactNumber(quality.topographicError) + "\n";
    // Label purity, when the records carry labels.
    const NodeLabels tally = tallyNodeLabels(findWinnerNodes(list.records.data(), list.records.size()),
                                             recordLabels(arguments.operands), mapGeometry().nodes());
    if (tally.labelled > 0) text += "label purity: " + exactNumber(labelPurity(tally)) + "\n";
    writeOutput(output, text);
    return 0;
}
