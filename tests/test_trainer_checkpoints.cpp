// Checkpoints are written while the next iteration runs: a run still
// completes its files in order, and a checkpoint that cannot be written ends
// it before any later map file is written.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"

namespace fs = std::filesystem;

namespace {

fs::path runDirectory(const std::string& name, int iterations) {
    const fs::path directory = scratchDirectory(name);
    writeFile(directory / "param.dat",
              parameterFileText({.dimension = 2, .dataInLine = 2, .lines = 1, .maxData = 10,
                                 .iterations = iterations, .maxMapSize = 3, .beta = 1}));
    writeFile(directory / "data.txt", "h\nh\n1 2\nh\nh\n0.5 0.25\n");
    writeFile(directory / "map.txt", "1 2\n0 0\n0 0\n0 1\n3 3\n");
    return directory;
}

TEST(TrainerCheckpoints, LaterCheckpointFailingStopsTheRun) {
    const fs::path directory = runDirectory("checkpoint-fails", 4);
    fs::create_directory(directory / "weight.odd");  // iteration 1 cannot replace it
    const RunResult run = runTrainer(directory, {"data.txt"}, "map.txt", 4);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("somtrain: weight.odd: cannot replace the file: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // weight.even still holds iteration 0: the run stopped before iteration 2's checkpoint.
    EXPECT_EQ(readFile(directory / "weight.even").substr(0, 4), "# 0\n");
    EXPECT_FALSE(fs::exists(directory / "weight.final"));
    for (const auto& entry : fs::directory_iterator(directory))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST(TrainerCheckpoints, LastCheckpointFailingLeavesNoFinalMap) {
    const fs::path directory = runDirectory("last-checkpoint-fails", 2);
    fs::create_directory(directory / "weight.odd");
    const RunResult run = runTrainer(directory, {"data.txt"}, "map.txt", 4);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("somtrain: weight.odd: cannot replace the file: ", 0), 0u) << run.err;
    EXPECT_EQ(readFile(directory / "weight.even").substr(0, 4), "# 0\n");
    EXPECT_FALSE(fs::exists(directory / "weight.final"));
}

TEST(TrainerCheckpoints, EveryFileWrittenWhole) {
    const fs::path directory = runDirectory("checkpoints-whole", 5);
    const RunResult run = runTrainer(directory, {"data.txt"}, "map.txt", 4);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(directory / "weight.even").substr(0, 4), "# 4\n");
    EXPECT_EQ(readFile(directory / "weight.odd").substr(0, 4), "# 3\n");
    // The final map is the last checkpoint without its header line.
    EXPECT_EQ(readFile(directory / "weight.final"), readFile(directory / "weight.even").substr(4));
}

}  // namespace
