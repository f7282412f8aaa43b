// somtool predict: new records through a trained map. Each record of the
// data files gets its winner, its distance to it and the label that the
// winner carries among the training records: the majority label of the
// training records it wins (read from --labels-from, the training's data
// file), with the tie rule of quality's label purity.
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "command_support.h"
#include "commands.h"
#include "data_files.h"
#include "map_access.h"
#include "maps/file_access.h"
#include "parameters.h"
#include "maps/record_labels.h"
#include "run_error.h"
#include "training_set_loader.h"

namespace {

// The training file and the new data files as one training set: the
// training file first, under param.dat's MaxNumberOfData as it was trained,
// then each new file to its end.
void loadTrainingAndNewRecords(const std::string& trainingFile, const std::vector<std::string>& newFiles) {
    const LoadedRecords training = loadRecordFiles({trainingFile}, recordLayout());
    RecordLayout whole = recordLayout();
    whole.maxData = INT_MAX;
    const LoadedRecords added = loadRecordFiles(newFiles, whole);
    long long total = training.counts[0];
    for (std::size_t f = 0; f < newFiles.size(); ++f) {
        total += added.counts[f];
        checkTrainingSetSize(total, newFiles[f]);
    }
    numberOfFiles = static_cast<int>(1 + newFiles.size());
    numberOfData = new int[1 + newFiles.size()]();
    input = new double**[1 + newFiles.size()]();
    numberOfData[0] = training.counts[0];
    input[0] = training.slots[0];
    for (std::size_t f = 0; f < newFiles.size(); ++f) {
        numberOfData[f + 1] = added.counts[f];
        input[f + 1] = added.slots[f];
    }
}

}  // namespace

int runPredict(int argc, char** argv) {
    const ParsedArguments arguments =
        parseArguments("predict", argc, argv, {paramOption, mapOption, outputOption, {"labels-from", 0, true}});
    if (arguments.help) return showHelp("predict");
    const std::string output = outputPath(arguments);
    if (!arguments.has("labels-from"))
        raiseError(ErrorKind::usage,
                   "predict: --labels-from TRAIN.dat is required (the data file the map was trained on)");
    const std::string trainingFile = *arguments.value("labels-from");
    if (trainingFile.empty()) raiseError(ErrorKind::usage, "--labels-from: the file name is empty");
    requireDataFiles("predict", arguments);
    loadParameters(paramPath(arguments));
    loadMapFile(mapPath(arguments));
    requireNodes(mapPath(arguments));
    std::vector<std::string> files = {trainingFile};
    files.insert(files.end(), arguments.operands.begin(), arguments.operands.end());
    loadTrainingAndNewRecords(trainingFile, arguments.operands);

    const RecordList list = collectRecords();
    const std::vector<int> winners = findWinnerNodes(list.records.data(), list.records.size());
    const std::vector<std::string> labels = recordLabels(files);
    const std::size_t trained = static_cast<std::size_t>(numberOfData[0]);
    const NodeLabels tally =
        tallyNodeLabels(std::vector<int>(winners.begin(), winners.begin() + static_cast<long>(trained)),
                        std::vector<std::string>(labels.begin(), labels.begin() + static_cast<long>(trained)),
                        mapGeometry().nodes());
    if (tally.labelled == 0)
        raiseError(ErrorKind::input, trainingFile + ": no record carries a label (its second header line), so no "
                                                    "node has one to give");

    const MapGeometry map = mapGeometry();
    std::string text = "file,record,row,col,distance,label,predicted\n";
    long long labelled = 0, agreeing = 0, unlabelledNodes = 0;
    for (std::size_t r = trained; r < list.records.size(); ++r) {
        const int node = winners[r];
        const int majority = tally.majority[static_cast<std::size_t>(node)];
        const std::string predicted = majority >= 0 ? tally.names[static_cast<std::size_t>(majority)] : "";
        if (majority < 0) ++unlabelledNodes;
        if (!labels[r].empty()) {
            ++labelled;
            if (labels[r] == predicted) ++agreeing;
        }
        text += csvCell(files[static_cast<std::size_t>(list.file[r])]) + "," + std::to_string(list.number[r]) + "," +
                std::to_string(map.row(node)) + "," + std::to_string(map.column(node)) + "," +
                exactNumber(distanceToNode(list.records[r], node)) + "," + csvCell(labels[r]) + "," +
                csvCell(predicted) + "\n";
    }
    writeOutput(output, text);

    // What the predictions amount to, beside the table.
    const long long records = static_cast<long long>(list.records.size() - trained);
    std::string summary = "predict: " + std::to_string(records) + " records";
    if (labelled > 0)
        summary += "; label purity: " + exactNumber(static_cast<double>(agreeing) / static_cast<double>(labelled)) +
                   " (" + std::to_string(agreeing) + " of " + std::to_string(labelled) +
                   " labelled records carry their node's label)";
    if (unlabelledNodes > 0)
        summary += "; " + std::to_string(unlabelledNodes) + " fell on nodes that won no labelled training record";
    std::fputs((summary + "\n").c_str(), stderr);
    return 0;
}
