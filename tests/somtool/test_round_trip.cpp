// The whole road: somtool makes the initial map, somtrain trains it, somtool
// measures and draws the result, on the bundled colour example and on a table
// converted by somtool.
#include <gtest/gtest.h>

#include <cstdio>

#include "somtool_harness.h"

namespace {

namespace fs = std::filesystem;

// Gets the error by parsing the text that quality prints. No --param is passed, so callers put a
// param.dat into dir first. EXPECT does not leave the function: after a failed run the failure is
// recorded and the caller still gets a number, -1 if nothing could be parsed.
double quantizationError(const fs::path& dir, const std::string& map, const std::string& data) {
    const RunResult run = runSomtool(dir, {"quality", "--map", map, data});
    EXPECT_EQ(run.status, 0) << run.err;
    double value = -1, topographic = -1;
    // Both conversions must succeed, so the result 2 also checks that the topographic line follows
    // directly after the first one.
    EXPECT_EQ(std::sscanf(run.out.c_str(), "quantization error: %lf\ntopographic error: %lf", &value, &topographic), 2)
        << run.out;
    return value;
}

TEST(SomtoolRoundTrip, TrainingTheInitialMapLowersItsQuantizationError) {
    const auto dir = scratchDirectory("round-trip");
    fs::copy_file(fs::path(EXAMPLES_DIR) / "param.dat", dir / "param.dat");
    fs::copy_file(fs::path(EXAMPLES_DIR) / "colors.dat", dir / "colors.dat");
    // Both methods share one folder and each pass overwrites start.map and the trained maps, so a
    // pass has to measure its maps before the next one begins.
    for (const char* method : {"random", "linear"}) {
        SCOPED_TRACE(method);
        const RunResult init = runSomtool(dir, {"init", "--method", method, "--rows", "8", "--cols", "8", "-o",
                                                "start.map", "colors.dat"});
        ASSERT_EQ(init.status, 0) << init.err;
        const RunResult train = runProgram(SOMTRAIN_BINARY, dir, {"colors.dat"}, "start.map");
        ASSERT_EQ(train.status, 0) << train.err;
        const double before = quantizationError(dir, "start.map", "colors.dat");
        const double after = quantizationError(dir, "weight.final", "colors.dat");
        // Asks for a drop of more than a fifth, not just any drop: a start error of 10 must end
        // below 8.
        EXPECT_LT(after, before * 0.8) << before << " -> " << after;
        // The last checkpoint holds the final map (the example trains an even
        // number of iterations, the last one odd-numbered).
        EXPECT_EQ(quantizationError(dir, "weight.odd", "colors.dat"), after);
        const RunResult plot = runSomtool(dir, {"plot", "--kind", "rgb", "-o", "map.png"});
        EXPECT_EQ(plot.status, 0) << plot.err;
    }
}

TEST(SomtoolRoundTrip, ConvertedTableTrainsWithItsOwnParameterFile) {
    const auto dir = scratchDirectory("converted");
    std::string table = "x,y,group\n";
    // Row 7 is group 1 with x = 10 + 2 and y = 7 - 3, written "12,4,g1". The groups' x ranges 0-4,
    // 10-14 and 20-24 stay apart, and since 3, 4 and 5 share no factor, all 60 points differ.
    for (int n = 0; n < 60; ++n) {
        const int group = n % 3;
        table += std::to_string(group * 10 + n % 5) + "," + std::to_string(group * 7 - n % 4) + ",g" +
                 std::to_string(group) + "\n";
    }
    writeFile(dir / "points.csv", table);
    const RunResult convert = runSomtool(dir, {"convert", "--header", "--label", "group", "-o", "points.dat",
                                               "--param-out", "param.dat", "--iterations", "12", "--beta", "2",
                                               "points.csv"});
    ASSERT_EQ(convert.status, 0) << convert.err;
    const RunResult init = runSomtool(dir, {"init", "--rows", "4", "--cols", "5", "-o", "start.map", "points.dat"});
    ASSERT_EQ(init.status, 0) << init.err;
    const RunResult train = runProgram(SOMTRAIN_BINARY, dir, {"points.dat"}, "start.map");
    ASSERT_EQ(train.status, 0) << train.err;
    EXPECT_LT(quantizationError(dir, "weight.final", "points.dat"), quantizationError(dir, "start.map", "points.dat"));
    const RunResult bmu = runSomtool(dir, {"bmu", "points.dat"});
    ASSERT_EQ(bmu.status, 0) << bmu.err;
    // One header line and one line for each of the 60 records.
    EXPECT_EQ(std::count(bmu.out.begin(), bmu.out.end(), '\n'), 61);
}

TEST(SomtoolRoundTrip, OutputsDoNotDependOnTheNumberOfThreads) {
    const auto dir = scratchDirectory("threads");
    fs::copy_file(fs::path(EXAMPLES_DIR) / "param.dat", dir / "param.dat");
    fs::copy_file(fs::path(EXAMPLES_DIR) / "colors.dat", dir / "colors.dat");
    fs::copy_file(fs::path(EXAMPLES_DIR) / "initial.map", dir / "initial.map");
    // Training comes first because quality and bmu below name no map and read the weight.final it
    // leaves.
    ASSERT_EQ(runProgram(SOMTRAIN_BINARY, dir, {"colors.dat"}, "initial.map").status, 0);
    // None of these passes -o: the comparison is of standard output, which bmu leaves empty when
    // it writes to a file.
    const std::vector<std::vector<std::string>> commands = {
        {"quality", "colors.dat"},
        {"bmu", "colors.dat"},
        {"init", "--method", "linear", "--rows", "6", "--cols", "9", "colors.dat"},
        {"init", "--seed", "77", "--rows", "6", "--cols", "9", "colors.dat"},
    };
    // The single-threaded output is the reference, compared as text, so a sum rounded differently
    // in its last printed digit already fails. Seven threads cannot share the 54 nodes of a 6 x 9
    // map evenly.
    for (const auto& command : commands) {
        const RunResult one = runSomtool(dir, command, {"OMP_NUM_THREADS=1"});
        ASSERT_EQ(one.status, 0) << one.err;
        for (const char* threads : {"OMP_NUM_THREADS=2", "OMP_NUM_THREADS=7"})
            EXPECT_EQ(runSomtool(dir, command, {threads}).out, one.out) << command[0] << " " << threads;
    }
}

}  // namespace
