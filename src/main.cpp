// somtrain: batch training of a self-organizing map.
//
//   somtrain [DATAFILE...] < initial-map
//
// Reads param.dat, the data files and the initial map, runs NumberOfIteration
// iterations with a checkpoint (weight.even / weight.odd) after each, and
// writes weight.final. A failure ends the run with one line on standard error
// and exit status 1.
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "data_files.h"
#include "map_files.h"
#include "map_store.h"
#include "parameters.h"
#include "run_error.h"
#include "training.h"

int numberOfFiles = 0;
int* numberOfData = nullptr;
double*** input = nullptr;

namespace {

void loadTrainingSet(int argc, char** argv) {
    numberOfFiles = argc - 1;
    numberOfData = new int[static_cast<std::size_t>(numberOfFiles)]();
    input = new double**[static_cast<std::size_t>(numberOfFiles)]();
    long long total = 0;
    for (int f = 0; f < numberOfFiles; ++f) {
        numberOfData[f] = loadDataFile(argv[f + 1], input[f]);
        total += numberOfData[f];
        // The winner counts are 32-bit.
        if (total > 2147483647LL)
            raiseError(std::string(argv[f + 1]) + ": the training set exceeds 2147483647 records");
    }
}

void run(int argc, char** argv) {
    readParameters();
    loadTrainingSet(argc, argv);
    initializeWeight(stdin);
    std::fclose(stdin);
    for (int t = 0; t < NumberOfIteration; ++t) {
        calculateChange(t);
        changeWeight(t);
        // The checkpoint is written while the next iteration runs.
        startMapFile(t % 2 != 0 ? "weight.odd" : "weight.even", t);
    }
    finishMapFiles();
    writeMapFile("weight.final", -1);
}

}  // namespace

int main(int argc, char** argv) {
    // With a file-size limit, a write that passes it fails with EFBIG and is
    // reported, instead of the signal ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("somtrain: out of memory\n", stderr);
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "somtrain: %s\n", error.what());
        return 1;
    }
    return 0;
}
