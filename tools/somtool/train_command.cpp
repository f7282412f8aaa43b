// somtool train: from a table to a trained map in one command. It runs the
// steps a user would run by hand, each as a run of somtool of its own, with
// the same options and into one folder, and the training by somtrain's
// stages in this process, so that every file it writes has the bytes of
// those steps:
//
//   somtool convert ... --max-map-size M -o DIR/data.dat --param-out DIR/param.dat
//                       --columns-out DIR/columns.csv TABLE
//   somtool check --param DIR/param.dat DIR/data.dat      (report: DIR/check.txt)
//   somtool init --rows R --cols C --method I --seed S --param DIR/param.dat
//                -o DIR/initial.map DIR/data.dat
//   (cd DIR && somtrain data.dat < initial.map)
//   somtool quality ... -o DIR/quality.txt, and the pictures of somtool plot
//
// A run that fails takes away what it made (TrainFolder), so that no folder
// holds the half of a run.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "command_support.h"
#include "commands.h"
#include "map_grid.h"
#include "map_kind.h"
#include "maps/file_access.h"
#include "maps/kind_options.h"
#include "maps/map_measures.h"
#include "parameters.h"
#include "progress.h"
#include "run_driver.h"
#include "run_error.h"
#include "train_folder.h"

namespace {

// The defaults, chosen on maps of 8 x 8 and 10 x 10 nodes of four labelled
// data sets (bench/map_quality.py): a first radius of five eighths of the
// longer side, which orders the whole map in the first iterations, and
// enough iterations after the radius has reached 0 for every node to settle
// on the records it wins while the learning rate falls slowly.
constexpr int defaultIterations = 120;
int defaultBeta(int rows, int columns) { return static_cast<int>(5LL * std::max(rows, columns) / 8); }

struct TrainRequest {
    std::string table;
    std::string directory;
    int rows = 0, columns = 0;
    int iterations = defaultIterations;
    int beta = 0;
    std::string init = "random";
    std::string seed = "1";
    std::vector<std::string> convertOptions;  // passed on to convert as given
    bool labels = false;
    KindChoice kind;
    MapTopology topology;
};

TrainRequest readTrainRequest(const ParsedArguments& arguments) {
    TrainRequest request;
    if (!arguments.has("rows")) raiseError(ErrorKind::usage, "train: --rows is required");
    if (!arguments.has("cols")) raiseError(ErrorKind::usage, "train: --cols is required");
    request.rows = parseIntegerOption("--rows", *arguments.value("rows"), 1, 2147483647);
    request.columns = parseIntegerOption("--cols", *arguments.value("cols"), 1, 2147483647);
    request.iterations = parseIntegerOption(
        "--iterations", arguments.value("iterations").value_or(std::to_string(defaultIterations)), 0, 2147483647);
    request.beta = parseIntegerOption(
        "--beta", arguments.value("beta").value_or(std::to_string(defaultBeta(request.rows, request.columns))), 0,
        2147483647);
    // As for init: the linear map, unless a seed asks for the random one.
    const std::string initial = arguments.has("seed") ? "random" : "linear";
    request.init = parseChoiceOption("--init", arguments.value("init").value_or(initial), {"random", "linear"});
    request.seed = std::to_string(parseSeedOption("--seed", arguments.value("seed").value_or("1")));
    request.directory = outputPath(arguments);
    if (request.directory.empty())
        raiseError(ErrorKind::usage, "train: -o DIR is required (the folder of the run's files)");
    if (arguments.operands.size() != 1)
        raiseError(ErrorKind::usage,
                   "train: expected one table file, got " + std::to_string(arguments.operands.size()) +
                       " (see 'somtool train --help')");
    request.table = arguments.operands[0];
    if (arguments.has("header")) request.convertOptions.push_back("--header");
    if (arguments.has("drop-index")) request.convertOptions.push_back("--drop-index");
    for (const char* option : {"delimiter", "columns", "label", "scale"})
        if (const auto value = arguments.value(option))
            request.convertOptions.insert(request.convertOptions.end(), {std::string("--") + option, *value});
    request.labels = arguments.has("label");
    request.kind = kindChoice(arguments);
    request.topology = newMapTopology(request.kind, request.rows);
    return request;
}

// Runs somtool itself on these arguments, as the user would run the step,
// with standard output into `output` when one is named. Returns its exit
// status; its error, if any, is its own line on standard error.
int runStep(const std::vector<std::string>& arguments, const std::string& output = "") {
    std::vector<std::string> words = arguments;
    words.insert(words.begin(), "somtool");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) raiseSystemError("start a step", errno);
    if (child == 0) {
        if (!output.empty()) {
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(127);
            close(fd);
        }
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) raiseSystemError("wait for a step", errno);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    raiseError(ErrorKind::system, arguments[0] + " ended by signal " + std::to_string(WTERMSIG(status)));
}

// Every file a run writes in its folder.
const std::vector<std::string> runFiles = {
    "param.dat",  "data.dat",   "columns.csv", "check.txt",   "initial.map",    "weight.even", "weight.odd",
    "weight.final", "quality.txt", "umatrix.png", "components.png", "hits.png", "labels.png",
};

// somtrain's run, in the folder, with a progress bar over the iterations.
void trainInFolder(const std::string& folder) {
    std::optional<ProgressBar> progress;
    TrainingRun training;
    training.folder = folder;
    training.dataFiles = {folder + "/data.dat"};
    training.initialMap = folder + "/initial.map";
    training.progress = [&](int done, int total) {
        if (!progress) progress.emplace("train", total);
        progress->update(done);
    };
    runTraining(training);
}

// The nodes of the trained map that win no record, as training leaves the
// map and the records in this process.
struct DeadShare {
    std::size_t dead = 0, nodes = 0, records = 0;
};

DeadShare deadShareOfTrainedMap() {
    const RecordList list = collectRecords();
    const std::vector<long long> hits = hitCounts(list.records.data(), list.records.size());
    return {deadNodes(hits).size(), hits.size(), list.records.size()};
}

// More than half the nodes dead is a map that training left largely unused
// (a well spread map of a few records per node leaves about a quarter dead,
// in the gaps between groups of records); "" below that.
std::string deadNodeWarning(const DeadShare& share) {
    if (2 * share.dead <= share.nodes) return "";
    std::string warning = "train: warning: " + std::to_string(share.dead) + " of " + std::to_string(share.nodes) +
                          " nodes won no record, more than half: ";
    if (share.records < share.nodes)
        return warning + "the map has more nodes than the data has records (" + std::to_string(share.records) +
               "); a smaller map uses them\n";
    return warning + "the records sit on a part of the map; a linear initial map (--init linear), a larger "
                     "--beta or more --iterations spread them\n";
}

}  // namespace

int runTrain(int argc, char** argv) {
    std::vector<OptionDefinition> options = {
        {"rows", 0, true},    {"cols", 0, true},      {"iterations", 0, true}, {"beta", 0, true},
        {"scale", 0, true},   {"init", 0, true},      {"seed", 0, true},       {"label", 0, true},
        {"header", 0, false}, {"delimiter", 0, true}, {"columns", 0, true},    {"drop-index", 0, false},
        outputOption};
    options.insert(options.end(), kindOptions.begin(), kindOptions.end());
    const ParsedArguments arguments = parseArguments("train", argc, argv, options);
    if (arguments.help) return showHelp("train");
    const TrainRequest request = readTrainRequest(arguments);
    const std::string dir = request.directory;
    // Whatever ends the run before its summary is out takes its files away.
    TrainFolder folder(dir, runFiles);

    const std::string param = dir + "/param.dat", data = dir + "/data.dat", columns = dir + "/columns.csv";
    std::vector<std::string> convert = {"convert"};
    convert.insert(convert.end(), request.convertOptions.begin(), request.convertOptions.end());
    convert.insert(convert.end(),
                   {"--iterations", std::to_string(request.iterations), "--beta", std::to_string(request.beta),
                    "--max-map-size", std::to_string(std::max(request.rows, request.columns)), "-o", data,
                    "--param-out", param, "--columns-out", columns, request.table});
    if (const int status = runStep(convert)) return status;
    // check's 1 is findings, which the summary reports; 2 is an error.
    const int findings = runStep({"check", "--param", param, data}, dir + "/check.txt");
    if (findings > 1) return findings;
    std::vector<std::string> init = {"init", "--rows", std::to_string(request.rows), "--cols",
                                     std::to_string(request.columns), "--method", request.init, "--seed",
                                     request.seed, "--param", param, "-o", dir + "/initial.map"};
    if (request.topology.grid != GridShape::rectangular) init.insert(init.end(), {"--topo", "hexagonal"});
    if (request.topology.toroidal) init.push_back("--toroidal");
    init.push_back(data);
    if (const int status = runStep(init)) return status;
    const TrainingKind kind =
        trainingKindFor(request.kind, MapGrid{request.rows, request.columns, request.topology});
    useTrainingKind(kind);
    trainInFolder(dir);
    const DeadShare dead = deadShareOfTrainedMap();

    const std::string map = dir + "/weight.final";
    if (const int status = runStep({"quality", "--param", param, "--map", map, "-o", dir + "/quality.txt", data}))
        return status;
    const std::vector<std::string> common = {"--param", param, "--map", map};
    std::vector<std::vector<std::string>> pictures = {
        {"--kind", "umatrix", "-o", dir + "/umatrix.png"},
        {"--kind", "component", "--columns", columns, "-o", dir + "/components.png"},
        {"--kind", "hits", "-o", dir + "/hits.png", data},
    };
    if (request.labels) pictures.push_back({"--kind", "labels", "-o", dir + "/labels.png", data});
    for (std::vector<std::string>& picture : pictures) {
        picture.insert(picture.begin(), common.begin(), common.end());
        picture.insert(picture.begin(), "plot");
        if (const int status = runStep(picture)) return status;
    }

    // What it did.
    std::string summary = "train: " + std::to_string(MaxNumberOfData) + " records of " + std::to_string(DIMENSION) +
                          " components from " + request.table +
                          (arguments.has("scale") ? " (scaled: " + *arguments.value("scale") + ")" : "") + ", a map of " +
                          std::to_string(request.rows) + " x " + std::to_string(request.columns) + " nodes (" +
                          request.init + (request.init == "random" ? ", seed " + request.seed : "") + "), " +
                          std::to_string(request.iterations) + " iterations from radius " +
                          std::to_string(request.beta) + "\n";
    summary += kindSummary(request.topology, kind);
    if (findings == 1) summary += "check found (" + dir + "/check.txt):\n" + readTextFile(dir + "/check.txt");
    summary += readTextFile(dir + "/quality.txt");
    summary += deadNodeWarning(dead);
    summary += "files in " + dir + ": param.dat data.dat columns.csv check.txt initial.map" +
               std::string(request.iterations > 0 ? " weight.even" : "") +
               std::string(request.iterations > 1 ? " weight.odd" : "") +
               " weight.final quality.txt umatrix.png components.png hits.png" +
               (request.labels ? " labels.png" : "") + "\n";
    writeOutput("", summary);
    folder.keep();
    return 0;
}
