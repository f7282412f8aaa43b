// somtrain: batch training of a self-organizing map.
//
//   somtrain [DATAFILE...] < initial-map
//
// Reads param.dat, the data files and the initial map, runs NumberOfIteration
// iterations with a checkpoint (weight.even / weight.odd) after each, and
// writes weight.final. A failure ends the run with one line on standard error
// and exit status 1.
#include <cstdio>
#include <string>
#include <vector>

#include "training_set_loader.h"
#include "map_files.h"
#include "map_store.h"
#include "parameters.h"
#include "program_start.h"
#include "training.h"

int numberOfFiles = 0;
int* numberOfData = nullptr;
double*** input = nullptr;

namespace {

int run(int argc, char** argv) {
    readParameters();
    loadTrainingSet(std::vector<std::string>(argv + 1, argv + argc));
    initializeWeight(stdin);
    std::fclose(stdin);
    for (int t = 0; t < NumberOfIteration; ++t) {
        calculateChange(t);
        changeWeight(t);
        // The checkpoint is written while the next iteration runs.
        startMapFile(checkpointFileName(t), t);
    }
    finishMapFiles();
    writeMapFile("weight.final", -1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    prepareProcess();
    return runReportingErrors("somtrain", [&] { return run(argc, argv); });
}
