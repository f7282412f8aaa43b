#include <string>

#include "command_support.h"
#include "commands.h"
#include "map_files.h"
#include "map_kind.h"
#include "maps/file_access.h"
#include "maps/initial_maps.h"
#include "parameters.h"
#include "progress.h"
#include "run_error.h"

int runInit(int argc, char** argv) {
    const ParsedArguments arguments = parseArguments(
        "init", argc, argv,
        {{"rows", 0, true}, {"cols", 0, true}, {"method", 0, true}, {"seed", 0, true}, {"topo", 0, true},
         {"toroidal", 0, false}, paramOption, outputOption});
    if (arguments.help) return showHelp("init");
    // The linear map by default: it starts the map unfolded along the data's
    // two widest directions, where a random start leaves nodes that never win
    // a record. A seed only means something to the random map, so --seed
    // alone asks for it.
    const std::string method = parseChoiceOption(
        "--method", arguments.value("method").value_or(arguments.has("seed") ? "random" : "linear"),
        {"random", "linear"});
    const std::uint64_t seed = parseSeedOption("--seed", arguments.value("seed").value_or("1"));
    if (!arguments.has("rows")) raiseError(ErrorKind::usage, "init: --rows is required");
    if (!arguments.has("cols")) raiseError(ErrorKind::usage, "init: --cols is required");
    // The sizes are checked before any file is read, so that a typing error is
    // reported first; MaxMapSize is checked once param.dat is read.
    const int rows = parseIntegerOption("--rows", *arguments.value("rows"), 1, 2147483647);
    const int columns = parseIntegerOption("--cols", *arguments.value("cols"), 1, 2147483647);
    const MapTopology topology = newMapTopology(kindChoice(arguments), rows);
    const std::string output = outputPath(arguments);
    requireDataFiles("init", arguments);

    loadParameters(paramPath(arguments));
    if (rows > MaxMapSize)
        raiseError(ErrorKind::usage,
                   "--rows: " + std::to_string(rows) + " is more than MaxMapSize (" + std::to_string(MaxMapSize) +
                       ") of " + paramPath(arguments));
    if (columns > MaxMapSize)
        raiseError(ErrorKind::usage,
                   "--cols: " + std::to_string(columns) + " is more than MaxMapSize (" + std::to_string(MaxMapSize) +
                       ") of " + paramPath(arguments));
    loadTrainingSet(arguments.operands);
    const RecordList list = collectRecords();
    if (method == "random") {
        ProgressBar progress("init", rows);
        makeRandomMap(rows, columns, seed, list.records.data(), list.records.size(),
                      [&](long long done) { progress.update(done); });
    } else {
        ProgressBar progress("init", static_cast<long long>(list.records.size()));
        makeLinearMap(rows, columns, list.records.data(), list.records.size(),
                      [&](long long done) { progress.update(done); });
    }
    // The weights are the same on every grid; the topology goes into the
    // map file's size line.
    useMapTopology(topology);
    writeOutput(output, formatMap());
    return 0;
}
