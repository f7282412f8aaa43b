// Small helpers shared by the tests: setting the run parameters, building a
// map in the store, and running the trainer binary in a scratch directory.
#pragma once

#include "map_kind.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct Parameters {
    int dimension = 3;
    int dataInLine = 3;
    int lines = 1;
    int maxData = 1000;
    int iterations = 1;
    int maxMapSize = 10;
    int beta = 0;
};

// Sets the seven run parameters (applyRunSettings).
void setParameters(const Parameters& p);

// The text of a param.dat holding these parameters.
std::string parameterFileText(const Parameters& p);

// Builds a store of rows x columns and fills ww from `weights` (row-major
// nodes, DIMENSION components each), of that topology.
void setMap(int rows, int columns, const std::vector<double>& weights, const MapTopology& topology = {});

// Makes the training set one file of the given records.
void setRecords(const std::vector<std::vector<double>>& records);

inline std::uint64_t bitsOf(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

// A fresh empty directory under the system's temporary directory.
std::filesystem::path scratchDirectory(const std::string& name);

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` in `directory`, standard input from
// `stdinFile` (relative to directory; /dev/null when empty), with the
// environment variables "NAME=value" of `environment` added.
RunResult runProgram(const std::string& program, const std::filesystem::path& directory,
                     const std::vector<std::string>& arguments, const std::string& stdinFile = "",
                     const std::vector<std::string>& environment = {});

// Runs the trainer in `directory` with the given data-file arguments, the
// file `stdinFile` (relative to directory; empty for /dev/null) on standard
// input, and OMP_NUM_THREADS=threads when threads > 0.
RunResult runTrainer(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                     const std::string& stdinFile, int threads = 0);

// Waits until `happened` holds, looking again every 20 ms, for at most
// `deadlineSeconds`: a wait for an event, not for a speed. The deadline is
// generous (a busy machine of two cores must never reach it); a wait that
// reaches it returns false, and the caller's assertion names what it waited
// for.
bool waitFor(const std::function<bool()>& happened, double deadlineSeconds = 240);
