// somtrain-engine-loop: the training iterations of a workload in C++ alone,
// for bench/python_overhead.py to put beside the same iterations driven
// from Python.
//
//   somtrain-engine-loop DIR
//
// Reads DIR/param.dat, DIR/data.txt and DIR/initial.map, runs the
// iterations (calculateChange and changeWeight, no map file written) on the
// OpenMP default of threads and prints their seconds per iteration.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "map_files.h"
#include "parameters.h"
#include "training.h"
#include "training_set_loader.h"

int numberOfFiles = 0;
int* numberOfData = nullptr;
double*** input = nullptr;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: somtrain-engine-loop DIR\n", stderr);
        return 2;
    }
    const std::string directory = argv[1];
    try {
        readParameterFile((directory + "/param.dat").c_str());
        loadTrainingSet({directory + "/data.txt"});
        std::FILE* map = std::fopen((directory + "/initial.map").c_str(), "r");
        if (map == nullptr) throw std::runtime_error(directory + "/initial.map: cannot open");
        initializeWeight(map, "initial.map");
        std::fclose(map);
        const auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < NumberOfIteration; ++t) {
            calculateChange(t);
            changeWeight(t);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.6f\n", NumberOfIteration > 0 ? took.count() / NumberOfIteration : 0.0);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "somtrain-engine-loop: %s\n", error.what());
        return 1;
    }
    return 0;
}
