// Helpers of the somtool tests on top of the shared test fixtures: running
// somtool, and the texts of small parameter files and maps.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"

inline RunResult runSomtool(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment = {}) {
    return runProgram(SOMTOOL_BINARY, directory, arguments, "", environment);
}

// The text of a param.dat with these values.
std::string parameterText(int dimension, int dataInLine, int lines, int maxData, int iterations, int maxMapSize,
                          int beta);

// The text of a map file of rows x columns nodes with the given weights
// (row-major nodes, `dimension` weights each, all on the node's line).
std::string mapText(int rows, int columns, int dimension, const std::vector<double>& weights);

// A command line that must fail: exit status 1 and one line "somtool: ..."
// on standard error that holds `message`.
struct FailingRun {
    std::vector<std::string> arguments;
    std::string message;
};
// Runs each in `directory` and checks it (as non-fatal failures).
void expectFailures(const std::filesystem::path& directory, const std::vector<FailingRun>& runs);

// The file names in a directory, sorted.
std::vector<std::string> listDirectory(const std::filesystem::path& directory);
