#include "fixtures.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "data_files.h"
#include "map_store.h"
#include "parameters.h"

void setParameters(const Parameters& p) {
    DIMENSION = p.dimension;
    NumberOfDataInLine = p.dataInLine;
    NumberOfLines = p.lines;
    MaxNumberOfData = p.maxData;
    NumberOfIteration = p.iterations;
    MaxMapSize = p.maxMapSize;
    Beta = p.beta;
}

std::string parameterFileText(const Parameters& p) {
    std::ostringstream text;
    text << "DIMENSION\n" << p.dimension << "\nNumberOfDataInLine\n" << p.dataInLine
         << "\nNumberOfLines\n" << p.lines << "\nMaxNumberOfData\n" << p.maxData
         << "\nNumberOfIteration\n" << p.iterations << "\nMaxMapSize\n" << p.maxMapSize
         << "\nBeta\n" << p.beta << "\n";
    return text.str();
}

void setMap(int rows, int columns, const std::vector<double>& weights) {
    xSizeOfMap = rows;
    ySizeOfMap = columns;
    allocateMapStore();
    for (std::size_t n = 0; n < weights.size(); ++n) ww[0][0][n] = weights[n];
}

void setRecords(const std::vector<std::vector<double>>& records) {
    static std::vector<std::vector<double>> held;
    static std::vector<double*> slots;
    static int counts[1];
    static double** files[1];
    held = records;
    slots.clear();
    for (auto& r : held) slots.push_back(r.data());
    counts[0] = static_cast<int>(held.size());
    files[0] = slots.data();
    numberOfFiles = 1;
    numberOfData = counts;
    input = files;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::filesystem::path scratchDirectory(const std::string& name) {
    std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                      ("somtrain-test-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory;
}

RunResult runTrainer(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                     const std::string& stdinFile, int threads) {
    std::string command = "cd '" + directory.string() + "' && ";
    if (threads > 0) command += "OMP_NUM_THREADS=" + std::to_string(threads) + " ";
    command += "'" SOMTRAIN_BINARY "'";
    for (const std::string& a : arguments) command += " '" + a + "'";
    command += " < " + (stdinFile.empty() ? std::string("/dev/null") : "'" + stdinFile + "'");
    command += " > .stdout 2> .stderr";
    const int raw = std::system(command.c_str());
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(directory / ".stdout");
    result.err = readFile(directory / ".stderr");
    std::filesystem::remove(directory / ".stdout");
    std::filesystem::remove(directory / ".stderr");
    return result;
}
