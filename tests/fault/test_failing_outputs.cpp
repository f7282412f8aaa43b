// Map files that cannot be written: a disk that fills up or a file-size limit
// while a checkpoint or weight.final is written, a name taken by a directory,
// a working directory the run may not write. Each must end the run with one
// line naming the file, exit status 1, the files written before the failure
// as written, and every other map file as complete as it was before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "child_process.h"
#include "fault_runs.h"

namespace fs = std::filesystem;

namespace {

const char* const outputOrder[] = {"weight.even", "weight.odd", "weight.final"};

// The files after a run that failed on writing outputOrder[failing]: those
// before it as the sound run writes them, it and those after as they were.
MapFiles expectedAfterFailure(const MapFiles& earlier, const MapFiles& sound, int failing) {
    MapFiles expected = earlier;
    for (int n = 0; n < failing; ++n) expected[outputOrder[n]] = sound.at(outputOrder[n]);
    return expected;
}

void expectOneLineNaming(const ChildResult& run, const std::string& file, const std::string& reason,
                         const std::string& what) {
    EXPECT_EQ(run.exitStatus, 1) << what << ": " << run.err;
    EXPECT_EQ(run.out, "") << what;
    EXPECT_EQ(run.err.rfind("somtrain: " + file + ": ", 0), 0u) << what << ": " << run.err;
    EXPECT_NE(run.err.find(reason), std::string::npos) << what << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << what << ": " << run.err;
}

struct FullDisk {
    std::string name;
    bool fileSizeLimit;  // RLIMIT_FSIZE; otherwise the ENOSPC shim
    // The limit (of one file) or the space (of all map files), from the
    // sizes of weight.even, weight.odd and weight.final of the sound run.
    long long (*bytes)(long long even, long long odd, long long final);
    int failing;  // index in outputOrder of the file whose write fails
    std::string reason;
};

TEST(FailingOutputs, FullDiskLeavesEveryMapFileComplete) {
    const TwoIterationRun scenario;
    const MapFiles sound = scenario.soundOutputs();
    const long long even = static_cast<long long>(sound.at("weight.even").size());
    const long long odd = static_cast<long long>(sound.at("weight.odd").size());
    const long long final = static_cast<long long>(sound.at("weight.final").size());
    const std::vector<FullDisk> cases = {
        {"file-size limit one byte short of weight.even", true, [](long long e, long long, long long) { return e - 1; },
         0, "File too large"},
        {"file-size limit of a few bytes", true, [](long long, long long, long long) { return 200LL; }, 0,
         "File too large"},
        {"disk full before weight.even", false, [](long long, long long, long long) { return 0LL; }, 0,
         "No space left on device"},
        {"disk full inside weight.even", false, [](long long e, long long, long long) { return e / 2; }, 0,
         "No space left on device"},
        {"disk full at the last byte of weight.odd", false,
         [](long long e, long long o, long long) { return e + o - 1; }, 1, "No space left on device"},
        {"disk full before weight.final", false, [](long long e, long long o, long long) { return e + o; }, 2,
         "No space left on device"},
        {"disk full at the last byte of weight.final", false,
         [](long long e, long long o, long long f) { return e + o + f - 1; }, 2, "No space left on device"},
    };
    // Each case with unnamed temporary files and, played by the shim, on a
    // file system without them.
    for (const bool unnamed : {true, false}) {
        for (const FullDisk& c : cases) {
            const std::string what = c.name + (unnamed ? "" : ", named temporary file");
            const fs::path directory = scenario.prepare("full-disk");
            const MapFiles earlier = mapFilesIn(directory);
            ChildSetup setup;
            setup.directory = directory;
            setup.arguments = {"data.txt"};
            setup.inputPath = "start.map";
            // Under ThreadSanitizer with LLVM's OpenMP runtime no process starts
            // under a file-size limit (a five-line OpenMP loop dies of SIGBUS in
            // the runtime's start-up), so only the shim's cases run there.
            if (c.fileSizeLimit && threadSanitizerBuild) continue;
            const long long bytes = c.bytes(even, odd, final);
            std::vector<std::string> settings;
            if (!unnamed) settings.push_back("SOMTRAIN_SHIM_NO_TMPFILE=1");
            if (c.fileSizeLimit) setup.fileSizeLimit = bytes;
            else settings.push_back("SOMTRAIN_SHIM_SPACE=" + std::to_string(bytes));
            if (!settings.empty()) setup.environment = shimEnvironment(settings);
            const ChildResult run = runTrainerChild(setup);
            expectOneLineNaming(run, outputOrder[c.failing], c.reason, what);
            EXPECT_EQ(mapFilesIn(directory), expectedAfterFailure(earlier, sound, c.failing)) << what;
            EXPECT_EQ(strayWeightFiles(directory), std::vector<std::string>{}) << what;
            fs::remove_all(directory);
        }
    }
}

TEST(FailingOutputs, NameTakenByADirectory) {
    const TwoIterationRun scenario;
    const MapFiles sound = scenario.soundOutputs();
    for (int failing : {0, 1, 2}) {
        const std::string name = outputOrder[failing];
        const fs::path directory = scenario.prepare("directory-name");
        MapFiles expected = expectedAfterFailure(mapFilesIn(directory), sound, failing);
        expected.erase(name);
        fs::remove(directory / name);
        fs::create_directory(directory / name);
        writeFile(directory / name / "kept", "a file inside");
        ChildSetup setup;
        setup.directory = directory;
        setup.arguments = {"data.txt"};
        setup.inputPath = "start.map";
        const ChildResult run = runTrainerChild(setup);
        expectOneLineNaming(run, name, "directory", name + " a directory");
        EXPECT_EQ(mapFilesIn(directory), expected) << name;
        EXPECT_EQ(readFile(directory / name / "kept"), "a file inside") << name;
        EXPECT_EQ(strayWeightFiles(directory), std::vector<std::string>{}) << name;
        fs::remove_all(directory);
    }
}

// The superuser may write anywhere whatever the modes say, so the run is made
// as the unprivileged user "nobody" (uid and gid 65534 on Debian) when the
// tests run as root, and as the tests' own user otherwise.
TEST(FailingOutputs, ReadOnlyWorkingDirectory) {
    const TwoIterationRun scenario;
    const fs::path directory = scenario.prepare("read-only");
    const MapFiles earlier = mapFilesIn(directory);
    ChildSetup setup;
    setup.directory = directory;
    setup.arguments = {"data.txt"};
    setup.inputPath = "start.map";
    if (geteuid() == 0) {
        setup.user = 65534;
        setup.group = 65534;
    }
    fs::permissions(directory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    if (geteuid() != 0) fs::permissions(directory, fs::perms::owner_write, fs::perm_options::remove);
    const ChildResult run = runTrainerChild(setup);
    fs::permissions(directory, fs::perms::owner_write, fs::perm_options::add);
    if (run.exitStatus == 127 && run.err.rfind("fault test: ", 0) == 0)
        GTEST_SKIP() << "cannot run the trainer as an unprivileged user here: " << run.err;
    expectOneLineNaming(run, "weight.even", "Permission denied", "read-only directory");
    EXPECT_EQ(mapFilesIn(directory), earlier);
    EXPECT_EQ(strayWeightFiles(directory), std::vector<std::string>{});
    fs::remove_all(directory);
}

}  // namespace
