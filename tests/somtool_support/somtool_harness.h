// Helpers of the somtool tests: scratch directories, files, and running
// somtool and somtrain as a user runs them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

// The file names in a directory, sorted.
std::vector<std::string> listDirectory(const std::filesystem::path& directory);
