// The run driver called as a library function: a run in a folder with its
// progress, the names of the map files in the working directory, the order
// in which the stages fail, and the hint added to a data file's failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "run_driver.h"

namespace fs = std::filesystem;

namespace {

// One record (1, 2) and a map of one node (0, 4), two components on a line.
// Iteration 0 trains at the rate 0.6: (0, 4) + 0.6 * ((1, 2) - (0, 4)) =
// (0.6, 2.8). Iteration 1 at (1 - 1/2) * 0.6 = 0.3: (0.6, 2.8) + 0.3 * (0.4,
// -0.8) = (0.72, 2.56).
fs::path runFolder(const std::string& name, int iterations) {
    const fs::path folder = scratchDirectory(name);
    writeFile(folder / "param.dat",
              parameterFileText({.dimension = 2, .dataInLine = 2, .lines = 1, .maxData = 10,
                                 .iterations = iterations, .maxMapSize = 3, .beta = 0}));
    writeFile(folder / "data.txt", "record\n0\n1 2\n");
    writeFile(folder / "map.txt", "1 1\n0 0\n0 4\n");
    return folder;
}

TrainingRun inFolder(const fs::path& folder) {
    TrainingRun run;
    run.folder = folder.string();
    run.dataFiles = {(folder / "data.txt").string()};
    run.initialMap = (folder / "map.txt").string();
    return run;
}

// The message of the error that `run` raises; "" when it raises none.
std::string failureOf(const TrainingRun& run) {
    try {
        runTraining(run);
    } catch (const RunError& error) {
        return error.what();
    }
    return "";
}

TEST(RunDriver, TrainsInTheFolderAndReportsEveryIteration) {
    const fs::path folder = runFolder("driver-folder", 2);
    TrainingRun run = inFolder(folder);
    std::vector<std::pair<int, int>> reports;
    run.progress = [&](int done, int total) { reports.emplace_back(done, total); };
    runTraining(run);
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
    EXPECT_EQ(readFile(folder / "weight.even"), "# 0\n1 1\n0 0\n0.600000 2.800000\n");
    EXPECT_EQ(readFile(folder / "weight.odd"), "# 1\n1 1\n0 0\n0.720000 2.560000\n");
    EXPECT_EQ(readFile(folder / "weight.final"), "1 1\n0 0\n0.720000 2.560000\n");
}

TEST(RunDriver, NoIterationLeavesTheInitialMap) {
    const fs::path folder = runFolder("driver-no-iteration", 0);
    TrainingRun run = inFolder(folder);
    std::vector<std::pair<int, int>> reports;
    run.progress = [&](int done, int total) { reports.emplace_back(done, total); };
    runTraining(run);
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_FALSE(fs::exists(folder / "weight.even"));
    EXPECT_FALSE(fs::exists(folder / "weight.odd"));
    EXPECT_EQ(readFile(folder / "weight.final"), "1 1\n0 0\n0.000000 4.000000\n");
}

// With no folder the run's files are the bare names of the working
// directory, in its files and in its messages.
TEST(RunDriver, WithoutAFolderTheNamesStandAlone) {
    const fs::path folder = runFolder("driver-working-directory", 2);
    fs::create_directory(folder / "weight.odd");  // iteration 1's checkpoint cannot replace it
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    TrainingRun run;
    run.dataFiles = {"data.txt"};
    run.initialMap = "map.txt";
    const std::string message = failureOf(run);
    fs::current_path(before);
    EXPECT_EQ(message.rfind("weight.odd: cannot replace the file: ", 0), 0u) << message;
    EXPECT_EQ(readFile(folder / "weight.even"), "# 0\n1 1\n0 0\n0.600000 2.800000\n");
    EXPECT_FALSE(fs::exists(folder / "weight.final"));
}

// Each stage runs only once the one before has succeeded: with every input
// broken, the first stage's failure is the run's, and no map file is
// written.
TEST(RunDriver, TheFirstStageThatFailsEndsTheRun) {
    const struct {
        const char* what;
        bool parameters, data, map;  // which inputs are broken
        std::string messageStart;    // after the folder's path and "/"
    } cases[] = {
        {"all broken", true, true, true, "param.dat: cannot open: No such file or directory"},
        {"data and map broken", false, true, true, "data.txt: cannot open: No such file or directory"},
        {"map missing", false, false, true, "map.txt: cannot open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = runFolder("driver-stages", 2);
        if (c.parameters) fs::remove(folder / "param.dat");
        if (c.data) fs::remove(folder / "data.txt");
        if (c.map) fs::remove(folder / "map.txt");
        TrainingRun run = inFolder(folder);
        int reports = 0;
        run.progress = [&](int, int) { ++reports; };
        EXPECT_EQ(failureOf(run), (folder / c.messageStart).string());
        EXPECT_EQ(reports, 0);
        for (const char* name : {"weight.even", "weight.odd", "weight.final"}) EXPECT_FALSE(fs::exists(folder / name));
    }
}

TEST(RunDriver, AMapThatCannotBeReadIsNamedByItsPath) {
    const fs::path folder = runFolder("driver-bad-map", 2);
    writeFile(folder / "map.txt", "one one\n");
    const std::string message = failureOf(inFolder(folder));
    EXPECT_EQ(message.rfind((folder / "map.txt").string() + ":", 0), 0u) << message;
    EXPECT_FALSE(fs::exists(folder / "weight.even"));
}

// The hint sees the data file's error and adds to its message; an empty
// hint, or none, leaves the message as it is.
TEST(RunDriver, TheHintOfAFailedDataFile) {
    const fs::path folder = runFolder("driver-hint", 1);
    const std::string missing = (folder / "gone.dat").string();
    const std::string plain = missing + ": cannot open: No such file or directory";
    const struct {
        const char* what;
        std::function<std::string(const RunError&)> hint;
        std::string message;
    } cases[] = {
        {"a hint", [](const RunError&) { return std::string("; a hint"); }, plain + "; a hint"},
        {"an empty hint", [](const RunError&) { return std::string(); }, plain},
        {"no hint", nullptr, plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrainingRun run = inFolder(folder);
        run.dataFiles = {(folder / "data.txt").string(), missing};
        std::vector<std::string> seen;
        if (c.hint)
            run.dataFileHint = [&](const RunError& error) {
                seen.push_back(error.what());
                return c.hint(error);
            };
        EXPECT_EQ(failureOf(run), c.message);
        EXPECT_EQ(seen, c.hint ? std::vector<std::string>{plain} : std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(folder / "weight.even"));
    }
    // A run that loads its files asks for no hint.
    TrainingRun run = inFolder(folder);
    int asked = 0;
    run.dataFileHint = [&](const RunError&) {
        ++asked;
        return std::string("; a hint");
    };
    runTraining(run);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(readFile(folder / "weight.final"), "1 1\n0 0\n0.600000 2.800000\n");
}

}  // namespace
