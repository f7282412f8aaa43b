// Running the trainer as a child process under the conditions the fault
// tests impose: a closed or odd standard input, resource limits, an extra
// environment (a preloaded shim), another user, or a kill at a chosen moment.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// Which sanitizer the tests and the trainer were built with: some limits
// cannot hold for a sanitized process (see where they are used).
#if defined(__SANITIZE_THREAD__)
constexpr bool threadSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool threadSanitizerBuild = true;
#else
constexpr bool threadSanitizerBuild = false;
#endif
#else
constexpr bool threadSanitizerBuild = false;
#endif

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitizerBuild = true;
#else
constexpr bool addressSanitizerBuild = false;
#endif
#else
constexpr bool addressSanitizerBuild = false;
#endif

struct ChildSetup {
    std::filesystem::path directory;          // the working directory
    std::vector<std::string> arguments;       // data-file arguments
    // Standard input: the file inputPath (relative to directory), closed, a
    // pipe that carries pipeText and whose writing end stays open until the
    // child has ended, or a pipe that a helper process fills with pipeText
    // and then pipeRepeat over and over, without end.
    enum class Input { file, closed, openPipe, endlessPipe } input = Input::file;
    std::string inputPath = "/dev/null";
    std::string pipeText;
    std::string pipeRepeat = " ";
    long long addressSpaceLimit = -1;          // RLIMIT_AS in bytes, -1: none
    long long fileSizeLimit = -1;              // RLIMIT_FSIZE in bytes, -1: none
    std::vector<std::string> environment;     // extra NAME=value entries
    uid_t user = static_cast<uid_t>(-1);       // run as this user (and group) when set
    gid_t group = static_cast<gid_t>(-1);
};

struct ChildResult {
    int exitStatus = -1;  // the exit status, or -1 when a signal ended the child
    int signal = 0;       // the signal that ended it
    std::string out;      // standard output
    std::string err;      // standard error
};

// The environment entries that preload the fault shim (tests/fault/
// enospc_shim.c) with its settings, such as "SOMTRAIN_SHIM_SPACE=100".
std::vector<std::string> shimEnvironment(const std::vector<std::string>& settings);

// Starts the trainer; standard output and error go to files outside the
// working directory.
pid_t startTrainer(const ChildSetup& setup);

// Waits for a child started by startTrainer and collects its result.
ChildResult waitTrainer(pid_t pid);

inline ChildResult runTrainerChild(const ChildSetup& setup) { return waitTrainer(startTrainer(setup)); }

// True when `text` is a complete map file under these parameters: the trainer
// reads it (after its checkpoint header line, if it has one) as the initial map
// of a run of no iteration and writes it back as exactly the same text.
bool isCompleteMap(const std::string& text, const std::string& parameterFile, std::string& why);

// The names in `directory` that start with "weight.", sorted.
std::vector<std::string> weightFileNames(const std::filesystem::path& directory);

// Those of them other than weight.even, weight.odd and weight.final:
// temporary files left behind, or stray outputs.
std::vector<std::string> strayWeightFiles(const std::filesystem::path& directory);
