/*
 * Measures how well a map fits the records of the data files and writes the figures as text. The
 * records are collected once and handed to each measure, so the errors, the dead nodes and the
 * label purity all describe the same list. Options and operands are checked before anything is
 * loaded.
 */
#include <string>
#include <vector>

#include "command_support.h"
#include "commands.h"
#include "map_access.h"
#include "map_kind.h"
#include "maps/file_access.h"
#include "maps/map_measures.h"
#include "progress.h"
#include "maps/record_labels.h"
#include "run_error.h"

int runQuality(int argc, char** argv) {
    const ParsedArguments arguments =
        parseArguments("quality", argc, argv, {paramOption, mapOption, outputOption, {"adjacency", 0, true}});
    if (arguments.help) return showHelp("quality");
    // The training's own neighbourhood, the box around a node, by default;
    // 4 keeps the count by rows and columns alone for comparison.
    const Adjacency adjacency =
        parseChoiceOption("--adjacency", arguments.value("adjacency").value_or("8"), {"8", "4"}) == "8"
            ? Adjacency::box
            : Adjacency::rowOrColumn;
    const std::string output = outputPath(arguments);
    requireDataFiles("quality", arguments);
    loadMapAndData(arguments);
    const RecordList list = collectRecords();
    // Stops before the measures are asked for figures over nothing.
    if (list.records.empty()) raiseError(ErrorKind::input, "the data files hold no record to measure the map with");
    MapQuality quality;
    {
        // The block ends the bar's life as soon as measuring is done: its destructor draws 100
        // percent and ends the line, so later output starts on a fresh one.
        ProgressBar progress("quality", static_cast<long long>(list.records.size()));
        quality = measureQuality(list.records.data(), list.records.size(),
                                 [&](long long done) { progress.update(done); }, adjacency);
    }
    std::string text = "quantization error: " + exactNumber(quality.quantizationError) +
                       "\ntopographic error: " + exactNumber(quality.topographicError) + " (" +
                       std::to_string(neighbourCount(adjacency, mapTopology())) + " neighbours)\n";
    const std::vector<long long> hits = hitCounts(list.records.data(), list.records.size());
    text += "dead nodes: " + std::to_string(deadNodes(hits).size()) + " of " + std::to_string(hits.size()) + "\n";
    // Label purity, when the records carry labels.
    const NodeLabels tally = tallyNodeLabels(findWinnerNodes(list.records.data(), list.records.size()),
                                             recordLabels(arguments.operands), mapGeometry().nodes());
    // The line is left out when no record has a label, so a reader of this report cannot count on
    // it.
    if (tally.labelled > 0) text += "label purity: " + exactNumber(labelPurity(tally)) + "\n";
    writeOutput(output, text);
    return 0;
}
