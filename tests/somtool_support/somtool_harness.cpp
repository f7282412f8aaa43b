/*
 * Gives the tests their files and runs programs on them. A test takes a scratch directory, fills
 * it with generated parameter and map text, runs a program there and examines the returned status,
 * output and files. The list of directories made is the one state kept between calls; its
 * destructor deletes them at normal exit.
 */
#include "somtool_harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    // An empty file puts nothing in and sets the fail bit of `text`, yet the result is still "".
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

namespace {

// The scratch directories go when the test program ends.
struct ScratchDirectories {
    std::vector<fs::path> made;
    ~ScratchDirectories() {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing, which in a destructor
        // would end the program.
        for (const fs::path& directory : made) fs::remove_all(directory, ignored);
    }
} scratchDirectories;

}  // namespace

fs::path scratchDirectory(const std::string& name) {
    // The process id keeps test programs running at once apart. Within one process the same name
    // gives the same path, so a second call wipes what the first left.
    const fs::path directory = fs::temp_directory_path() / ("somtool-test-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory);
    scratchDirectories.made.push_back(directory);
    return directory;
}

RunResult runProgram(const std::string& program, const fs::path& directory, const std::vector<std::string>& arguments,
                     const std::string& stdinFile, const std::vector<std::string>& environment) {
    // Files, unlike pipes, cannot fill up and block the child while the parent only waits. They
    // are removed after reading, so listings of the directory do not show them.
    const fs::path outPath = directory / ".run-stdout", errPath = directory / ".run-stderr";
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Comes before the opens so that a relative `stdinFile` is found in `directory`.
        if (chdir(directory.c_str()) != 0) _exit(127);
        for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
        const int in = open(stdinFile.empty() ? "/dev/null" : stdinFile.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips static destructors, which in this forked copy
        // would delete the parent's scratch directories.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    RunResult result;
    // A child ended by a signal has no exit status and gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
}

std::string parameterText(int dimension, int dataInLine, int lines, int maxData, int iterations, int maxMapSize,
                          int beta) {
    std::ostringstream text;
    text << "DIMENSION\n" << dimension << "\nNumberOfDataInLine\n" << dataInLine << "\nNumberOfLines\n" << lines
         << "\nMaxNumberOfData\n" << maxData << "\nNumberOfIteration\n" << iterations << "\nMaxMapSize\n"
         << maxMapSize << "\nBeta\n" << beta << "\n";
    return text.str();
}

std::string mapText(int rows, int columns, int dimension, const std::vector<double>& weights) {
    std::ostringstream text;
    // 17 significant digits bring every double back exactly.
    text.precision(17);
    text << rows << " " << columns << "\n";
    std::size_t n = 0;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            text << i << " " << j << "\n";
            // `n` runs on across nodes, so `weights` needs rows * columns * dimension values: in a
            // 2 x 2 map of dimension 1, node (1, 0) takes weights[2].
            for (int k = 0; k < dimension; ++k) text << weights[n++] << (k + 1 < dimension ? " " : "\n");
        }
    }
    return text.str();
}

std::vector<std::string> listDirectory(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    // directory_iterator promises no order.
    std::sort(names.begin(), names.end());
    return names;
}
