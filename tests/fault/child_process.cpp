/*
 * Runs the trainer with fork and execve under the conditions in a ChildSetup and hands back its
 * exit status, signal and output. startTrainer sends the child's output to files in a fresh
 * temporary directory and records that directory, with the pipe state, in a table keyed by pid.
 * waitTrainer reaps the child, takes its entry out of the table, reads the files and deletes them,
 * so a pid from the first call goes to the second exactly once. isCompleteMap uses the same pair
 * to let the trainer itself judge a map text.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

extern char** environ;

namespace {

// What belongs to each running child: where its standard output and error
// go, and the writing end of its input pipe (-1 for none).
struct RunningChild {
    fs::path outputs;
    int pipeWriter = -1;
    pid_t pipeFeeder = -1;  // the helper process of an endless pipe
};

// Filled by startTrainer and emptied by waitTrainer. The table has no lock, so those calls must
// not overlap across threads.
std::map<pid_t, RunningChild>& runningChildren() {
    static std::map<pid_t, RunningChild> children;
    return children;
}

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// In the child: report a failed set-up step on the error file and end.
[[noreturn]] void childFails(const char* step) {
    const std::string line = std::string("fault test: ") + step + ": " + std::strerror(errno) + "\n";
    const ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(127);
}

// Sets the soft and hard limits alike; a negative value leaves the inherited limit in place.
void limit(int resource, long long bytes) {
    if (bytes < 0) return;
    const rlimit value{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(resource, &value) != 0) childFails("setrlimit");
}

}  // namespace

std::vector<std::string> shimEnvironment(const std::vector<std::string>& settings) {
    std::vector<std::string> environment = {std::string("LD_PRELOAD=") + SOMTRAIN_ENOSPC_SHIM};
    // AddressSanitizer wants its runtime first among the libraries, and
    // allows another one first only when told so.
    const char* current = std::getenv("ASAN_OPTIONS");
    // Options already set are kept in front: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    environment.push_back(std::string("ASAN_OPTIONS=") + (current != nullptr ? std::string(current) + ":" : "") +
                          "verify_asan_link_order=0");
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

pid_t startTrainer(const ChildSetup& setup) {
    static int serial = 0;
    const fs::path outputs = fs::temp_directory_path() /
                             ("somtrain-fault-out-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    // Clears what an earlier process with the same pid may have left.
    fs::remove_all(outputs);
    fs::create_directories(outputs);
    const std::string outPath = (outputs / "stdout").string();
    const std::string errPath = (outputs / "stderr").string();

    // Everything the child needs is built before fork.
    std::vector<std::string> argumentText = {SOMTRAIN_BINARY};
    argumentText.insert(argumentText.end(), setup.arguments.begin(), setup.arguments.end());
    std::vector<char*> argv;
    // These pointers lead into argumentText, which must not change from here until execve. The
    // same holds for envp and environmentText.
    for (std::string& a : argumentText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentText;
    for (char** e = environ; *e != nullptr; ++e) environmentText.push_back(*e);
    for (const std::string& extra : setup.environment) {
        // The name keeps its '=', so "A=1" replaces "A=0" but not "AB=0". An entry without '='
        // would give an empty name, which matches every variable, so each entry must have the form
        // NAME=value.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(environmentText, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        environmentText.push_back(extra);
    }
    std::vector<char*> envp;
    for (std::string& e : environmentText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string directory = setup.directory.string();
    int pipeEnds[2] = {-1, -1};
    const bool piped = setup.input == ChildSetup::Input::openPipe || setup.input == ChildSetup::Input::endlessPipe;
    // Close-on-exec leaves the trainer only its copy on descriptor 0. If it inherited the writing
    // end too, it would hold its own input open.
    if (piped && pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // Output is redirected before the other steps so that their failure messages land in the
        // error file.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) childFails("redirect output");
        close(out);
        close(err);
        if (chdir(directory.c_str()) != 0) childFails("chdir");
        if (setup.input == ChildSetup::Input::closed) {
            close(0);
        } else if (piped) {
            if (dup2(pipeEnds[0], 0) < 0) childFails("dup2 the pipe");
        } else {
            // Opened after chdir, so a relative inputPath is looked up in the child's working
            // directory.
            const int in = open(setup.inputPath.c_str(), O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0) childFails("open standard input");
            // When the parent had descriptor 0 closed, open may return 0 itself, and closing it
            // would take the input away.
            if (in != 0) close(in);
        }
        limit(RLIMIT_AS, setup.addressSpaceLimit);
        limit(RLIMIT_FSIZE, setup.fileSizeLimit);
        // Groups change before the user, because after setuid to an ordinary user the child could
        // no longer change them.
        if (setup.group != static_cast<gid_t>(-1) && (setgroups(0, nullptr) != 0 || setgid(setup.group) != 0))
            childFails("setgid");
        if (setup.user != static_cast<uid_t>(-1) && setuid(setup.user) != 0) childFails("setuid");
        execve(argv[0], argv.data(), envp.data());
        childFails("execve");
    }
    RunningChild& child = runningChildren()[pid];
    child.outputs = outputs;
    if (setup.input == ChildSetup::Input::openPipe) {
        close(pipeEnds[0]);
        child.pipeWriter = pipeEnds[1];
        // The child reads as it goes, so even a text larger than the pipe
        // holds is taken; the writing end stays open.
        for (std::size_t done = 0; done < setup.pipeText.size();) {
            const ssize_t n = write(pipeEnds[1], setup.pipeText.data() + done, setup.pipeText.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    if (setup.input == ChildSetup::Input::endlessPipe) {
        std::string block;
        // An empty text would never fill the block, and the loop below would not end.
        const std::string repeat = setup.pipeRepeat.empty() ? std::string(" ") : setup.pipeRepeat;
        while (block.size() < (1u << 16)) block += repeat;
        // A separate process writes the endless input, since the writes block whenever the pipe is
        // full and the caller must go on.
        const pid_t feeder = fork();
        if (feeder < 0) throw std::runtime_error("fork failed");
        if (feeder == 0) {
            // While the feeder held a reading end itself, its writes would block instead of
            // failing once the trainer had gone.
            close(pipeEnds[0]);
            // Ends when the reader has gone (EPIPE, or SIGPIPE).
            bool open = true;
            for (std::size_t done = 0; open && done < setup.pipeText.size();) {
                const ssize_t n = write(pipeEnds[1], setup.pipeText.data() + done, setup.pipeText.size() - done);
                open = n > 0;
                done += open ? static_cast<std::size_t>(n) : 0;
            }
            while (open && write(pipeEnds[1], block.data(), block.size()) > 0) {
            }
            _exit(0);
        }
        // The parent keeps neither end, so the trainer's exit closes the last reading end.
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        child.pipeFeeder = feeder;
    }
    return pid;
}

ChildResult waitTrainer(pid_t pid) {
    int raw = 0;
    // A signal that interrupts the wait is no failure; the wait starts again.
    while (waitpid(pid, &raw, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    ChildResult result;
    // Only one of the two fields is set: a normal exit leaves signal at 0, a fatal signal leaves
    // exitStatus at -1.
    if (WIFEXITED(raw)) result.exitStatus = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) result.signal = WTERMSIG(raw);
    // Copied, because erase destroys the entry.
    const RunningChild child = runningChildren()[pid];
    runningChildren().erase(pid);
    // Closed only after the child has ended, so the child never meets end of input on an open
    // pipe.
    if (child.pipeWriter >= 0) close(child.pipeWriter);
    if (child.pipeFeeder >= 0) {
        // The feeder has not been reaped yet, so its pid cannot belong to another process. The
        // wait below then removes the zombie.
        kill(child.pipeFeeder, SIGKILL);
        while (waitpid(child.pipeFeeder, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    const fs::path outputs = child.outputs;
    result.out = slurp(outputs / "stdout");
    result.err = slurp(outputs / "stderr");
    fs::remove_all(outputs);
    return result;
}

// Sets why only when the answer is false.
bool isCompleteMap(const std::string& text, const std::string& parameterFile, std::string& why) {
    static int serial = 0;
    const fs::path directory = fs::temp_directory_path() /
                               ("somtrain-fault-map-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    fs::remove_all(directory);
    fs::create_directories(directory);
    std::string map = text;
    // Drops the header line: "# 5\n1 2\n" leaves "1 2\n". A header without a newline leaves an
    // empty map.
    if (map.rfind("# ", 0) == 0) {
        const std::size_t end = map.find('\n');
        map = end == std::string::npos ? std::string() : map.substr(end + 1);
    }
    std::ofstream(directory / "param.dat", std::ios::binary) << parameterFile;
    std::ofstream(directory / "map", std::ios::binary) << map;
    ChildSetup setup;
    setup.directory = directory;
    setup.inputPath = "map";
    const ChildResult run = runTrainerChild(setup);
    const std::string written = slurp(directory / "weight.final");
    fs::remove_all(directory);
    if (run.exitStatus != 0) {
        why = "the trainer does not read it: " + run.err;
        return false;
    }
    if (written != map) {
        why = "it is written back as another text (" + std::to_string(map.size()) + " bytes, written back " +
              std::to_string(written.size()) + ")";
        return false;
    }
    return true;
}

std::vector<std::string> weightFileNames(const fs::path& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("weight.", 0) == 0) names.push_back(name);
    }
    // Directory iteration has no fixed order; sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> strayWeightFiles(const fs::path& directory) {
    std::vector<std::string> stray = weightFileNames(directory);
    // Whole names are compared, so "weight.final.tmp" counts as stray.
    std::erase_if(stray, [](const std::string& name) {
        return name == "weight.even" || name == "weight.odd" || name == "weight.final";
    });
    return stray;
}
