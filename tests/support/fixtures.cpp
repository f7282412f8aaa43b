/*
 * Puts the trainer's global state into a known shape for a test, and runs programs as child
 * processes with their output captured. The setters write globals that the trainer's code reads,
 * so each call replaces what the previous one set. Running the trainer goes through the general
 * runner, which redirects the child's streams to files in the working directory, waits, and reads
 * them back. Scratch directories are recorded as they are made and removed at program exit.
 */
#include "fixtures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "map_kind.h"
#include <stdexcept>
#include <thread>

#include "data_files.h"
#include "map_store.h"
#include "maps/run_settings.h"
#include "parameter_text.h"

void setParameters(const Parameters& p) {
    applyRunSettings({p.dimension, p.dataInLine, p.lines, p.maxData, p.iterations, p.maxMapSize, p.beta});
}

std::string parameterFileText(const Parameters& p) {
    return formatParameterFile({p.dimension, p.dataInLine, p.lines, p.maxData, p.iterations, p.maxMapSize, p.beta});
}

void setMap(int rows, int columns, const std::vector<double>& weights, const MapTopology& topology) {
    useMapTopology(topology);
    // The allocation takes no arguments, so both sizes must be in place before it.
    xSizeOfMap = rows;
    ySizeOfMap = columns;
    allocateMapStore();
    // Treats the whole store as one contiguous block starting at ww[0][0]; `weights` must not hold
    // more values than were allocated.
    for (std::size_t n = 0; n < weights.size(); ++n) ww[0][0][n] = weights[n];
}

void setRecords(const std::vector<std::vector<double>>& records) {
    // Static because the globals keep pointers into these after the return. The next call
    // invalidates pointers taken from an earlier one. Two records give numberOfData[0] = 2, with
    // input[0][1] the second.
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

namespace {

// The scratch directories go when the test program ends.
struct ScratchDirectories {
    std::vector<std::filesystem::path> made;
    ~ScratchDirectories() {
        // With an error code, a failed removal is ignored instead of throwing out of a destructor,
        // which would end the program.
        std::error_code ignored;
        for (const std::filesystem::path& directory : made) std::filesystem::remove_all(directory, ignored);
    }
} scratchDirectories;

}  // namespace

std::filesystem::path scratchDirectory(const std::string& name) {
    std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                      ("somtrain-test-" + std::to_string(getpid()) + "-" + name);
    // Clears leftovers of an earlier process with the same id; asking twice for one name in a run
    // also empties the first.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    scratchDirectories.made.push_back(directory);
    return directory;
}

RunResult runProgram(const std::string& program, const std::filesystem::path& directory,
                     const std::vector<std::string>& arguments, const std::string& stdinFile,
                     const std::vector<std::string>& environment) {
    const std::filesystem::path outPath = directory / ".run-stdout", errPath = directory / ".run-stderr";
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (chdir(directory.c_str()) != 0) _exit(127);
        // putenv keeps the pointer itself, so the strings must live until execv; the child's copy
        // of `environment` does.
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
        // Reached only when execv fails. _exit skips the exit handlers and destructors inherited
        // from the parent, which would otherwise delete its scratch directories.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    RunResult result;
    // An exit code of 3 gives 3, death by a signal gives -1, and 127 can also mean that the
    // child's setup failed.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

RunResult runTrainer(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                     const std::string& stdinFile, int threads) {
    std::vector<std::string> environment;
    if (threads > 0) environment.push_back("OMP_NUM_THREADS=" + std::to_string(threads));
    return runProgram(SOMTRAIN_BINARY, directory, arguments, stdinFile, environment);
}

bool waitFor(const std::function<bool()>& happened, double deadlineSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadlineSeconds);
    // The condition is tested before the deadline, so even a deadline of zero looks once.
    while (!happened()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
