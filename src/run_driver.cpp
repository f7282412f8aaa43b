/*
 * Carries a training run from its parameter file to its final map. The stages pass nothing to one
 * another here: the parameters are globals, so param.dat has to be read before the loop can take
 * its count from NumberOfIteration.
 */
#include "run_driver.h"

#include <cerrno>
#include <cstdio>

#include "map_files.h"
#include "parameters.h"
#include "run_error.h"
#include "training.h"
#include "training_set_loader.h"

namespace {

std::string inFolder(const std::string& folder, const std::string& name) {
    // Without the test an empty folder would give "/param.dat", a path from the root.
    return folder.empty() ? name : folder + "/" + name;
}

void loadDataFiles(const TrainingRun& run) {
    if (!run.dataFileHint) {
        loadTrainingSet(run.dataFiles);
        return;
    }
    try {
        loadTrainingSet(run.dataFiles);
    } catch (const RunError& error) {
        // The hint only lengthens the message; kind, errno and file are carried over, so callers
        // that ask the error for them get the same answers.
        const std::string hint = run.dataFileHint(error);
        if (hint.empty()) throw;
        raiseError(error.kind(), error.what() + hint, error.errorNumber(), error.file());
    }
}

void readInitialMap(const std::string& path, MapTopologies topologies) {
    if (path.empty()) {
        initializeWeight(stdin, "standard input", topologies);
        std::fclose(stdin);
        return;
    }
    std::FILE* map = std::fopen(path.c_str(), "r");
    if (map == nullptr) raiseError(ErrorKind::fileOpen, path + ": cannot open", errno, path);
    try {
        initializeWeight(map, path.c_str(), topologies);
    } catch (...) {
        // Closes the map whatever was thrown, then passes the same exception on.
        std::fclose(map);
        throw;
    }
    std::fclose(map);
}

}  // namespace

void startCheckpoint(const std::string& folder, int iteration) {
    startMapFile(inFolder(folder, checkpointFileName(iteration)).c_str(), iteration);
}

void writeFinalMap(const std::string& folder) {
    finishMapFiles();
    writeMapFile(inFolder(folder, "weight.final").c_str(), -1);
}

void runTraining(const TrainingRun& run) {
    readParameterFile(inFolder(run.folder, "param.dat").c_str());
    loadDataFiles(run);
    readInitialMap(run.initialMap, run.initialMapTopologies);
    if (run.progress) run.progress(0, NumberOfIteration);
    // With NumberOfIteration at 0 or below the loop is skipped, and the final map is written
    // straight after the initial one is read.
    for (int t = 0; t < NumberOfIteration; ++t) {
        calculateChange(t);
        changeWeight(t);
        // The checkpoint is written while the next iteration runs.
        startCheckpoint(run.folder, t);
        if (run.progress) run.progress(t + 1, NumberOfIteration);
    }
    writeFinalMap(run.folder);
}
