#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Where each running child's standard output and error go.
std::map<pid_t, fs::path>& outputDirectories() {
    static std::map<pid_t, fs::path> directories;
    return directories;
}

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
    _exit(127);
}

void limit(int resource, long long bytes) {
    if (bytes < 0) return;
    const rlimit value{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(resource, &value) != 0) childFails("setrlimit");
}

}  // namespace

pid_t startTrainer(const ChildSetup& setup) {
    static int serial = 0;
    const fs::path outputs = fs::temp_directory_path() /
                             ("somtrain-fault-out-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    fs::remove_all(outputs);
    fs::create_directories(outputs);
    const std::string outPath = (outputs / "stdout").string();
    const std::string errPath = (outputs / "stderr").string();

    // Everything the child needs is built before fork.
    std::vector<std::string> argumentText = {SOMTRAIN_BINARY};
    argumentText.insert(argumentText.end(), setup.arguments.begin(), setup.arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argumentText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentText;
    for (char** e = environ; *e != nullptr; ++e) environmentText.push_back(*e);
    for (const std::string& extra : setup.environment) {
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(environmentText, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        environmentText.push_back(extra);
    }
    std::vector<char*> envp;
    for (std::string& e : environmentText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string directory = setup.directory.string();

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) childFails("redirect output");
        close(out);
        close(err);
        if (chdir(directory.c_str()) != 0) childFails("chdir");
        if (setup.input == ChildSetup::Input::closed) {
            close(0);
        } else {
            const int in = open(setup.inputPath.c_str(), O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0) childFails("open standard input");
            if (in != 0) close(in);
        }
        limit(RLIMIT_AS, setup.addressSpaceLimit);
        limit(RLIMIT_FSIZE, setup.fileSizeLimit);
        if (setup.group != static_cast<gid_t>(-1) && (setgroups(0, nullptr) != 0 || setgid(setup.group) != 0))
            childFails("setgid");
        if (setup.user != static_cast<uid_t>(-1) && setuid(setup.user) != 0) childFails("setuid");
        execve(argv[0], argv.data(), envp.data());
        childFails("execve");
    }
    outputDirectories()[pid] = outputs;
    return pid;
}

ChildResult waitTrainer(pid_t pid) {
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    ChildResult result;
    if (WIFEXITED(raw)) result.exitStatus = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) result.signal = WTERMSIG(raw);
    const fs::path outputs = outputDirectories()[pid];
    outputDirectories().erase(pid);
    result.out = slurp(outputs / "stdout");
    result.err = slurp(outputs / "stderr");
    fs::remove_all(outputs);
    return result;
}

bool isCompleteMap(const std::string& text, const std::string& parameterFile, std::string& why) {
    static int serial = 0;
    const fs::path directory = fs::temp_directory_path() /
                               ("somtrain-fault-map-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    fs::remove_all(directory);
    fs::create_directories(directory);
    std::string map = text;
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

std::vector<std::string> strayWeightFiles(const fs::path& directory) {
    std::vector<std::string> stray;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("weight.", 0) == 0 && name != "weight.even" && name != "weight.odd" && name != "weight.final")
            stray.push_back(name);
    }
    return stray;
}
