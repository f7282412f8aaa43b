// somtool init as a user runs it: one seed gives the same bytes, and the
// linear map it writes is the one worked out by hand, which the trainer reads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixtures.h"
#include "map_files.h"
#include "map_store.h"
#include "somtool_harness.h"

namespace {

// The records (4, 6, 4), (4, 6, 2), (-2, -2, 4), (-2, -2, 2): mean (1, 2, 3),
// sample covariance 4 * 25 / 3 along (0.6, 0.8, 0) and 4 * 1 / 3 along
// (0, 0, 1), and 0 across both.
const double firstDeviation = std::sqrt(100.0 / 3.0);
// Each record lies 5 from the mean along the first axis and 1 along the second, so dividing the
// sums of squares by n - 1 = 3 gives deviations of about 5.7735 and 1.1547.
const double secondDeviation = std::sqrt(4.0 / 3.0);

// The size line of a map gives rows and columns but not the weights per node, so this must run
// before readMapText.
void setDimension(int dimension) {
    setParameters({.dimension = dimension, .dataInLine = dimension, .maxMapSize = 100});
}

TEST(SomtoolRandomInit, SameSeedSameBytesOtherSeedOtherMap) {
    const auto dir = scratchDirectory("random-init");
    writeFile(dir / "param.dat", parameterText(2, 2, 1, 100, 1, 10, 0));
    // A record takes three lines, with the values on the third; the first two are left blank here.
    writeFile(dir / "d.dat", "\n\n0 5\n\n\n1 -5\n\n\n0.5 0\n");
    auto init = [&](const std::string& seed) {
        const RunResult run = runSomtool(dir, {"init", "--rows", "4", "--cols", "3", "--seed", seed, "d.dat"});
        // EXPECT rather than ASSERT: a failed ASSERT returns without a value, which a lambda
        // returning a string cannot do.
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    };
    const std::string first = init("9");
    EXPECT_EQ(init("9"), first);
    EXPECT_NE(init("10"), first);
    // Searching backwards from position 0 can match only there, so this tests the prefix: the
    // sizes, then the first node's indices.
    EXPECT_EQ(first.rfind("4 3\n0 0\n", 0), 0u);
    // The random map's default seed is 1.
    const RunResult byDefault = runSomtool(dir, {"init", "--rows", "4", "--cols", "3", "--method", "random", "d.dat"});
    EXPECT_EQ(byDefault.out, init("1"));
}

TEST(SomtoolInitMethod, LinearByDefaultRandomWhenOnlyASeedIsGiven) {
    const auto dir = scratchDirectory("init-method");
    writeFile(dir / "param.dat", parameterText(2, 2, 1, 100, 1, 10, 0));
    writeFile(dir / "d.dat", "\n\n0 5\n\n\n1 -5\n\n\n0.5 0\n");
    auto init = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments = {"init", "--rows", "4", "--cols", "3", "d.dat"};
        // Position 1 puts the options right after the subcommand and ahead of the data file.
        arguments.insert(arguments.begin() + 1, options.begin(), options.end());
        const RunResult run = runSomtool(dir, arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    };
    const std::string linear = init({"--method", "linear"}), random = init({"--method", "random", "--seed", "3"});
    // If both methods gave the same bytes, the comparisons below could not tell which one was
    // chosen.
    ASSERT_NE(linear, random);
    EXPECT_EQ(init({}), linear);
    EXPECT_EQ(init({"--seed", "3"}), random);
}

TEST(SomtoolLinearInit, ProgramWritesTheMapTheTrainerReads) {
    const auto dir = scratchDirectory("linear-init");
    writeFile(dir / "param.dat", parameterText(3, 3, 1, 100, 1, 10, 0));
    writeFile(dir / "d.dat", "\n\n4 6 4\n\n\n4 6 2\n\n\n-2 -2 4\n\n\n-2 -2 2\n");
    const RunResult run = runSomtool(dir, {"init", "--method", "linear", "--rows", "2", "--cols", "2", "-o",
                                           "start.map", "d.dat"});
    ASSERT_EQ(run.status, 0) << run.err;
    setDimension(3);
    readMapText(readFile(dir / "start.map"), "start.map");
    // The sizes are asserted because ww[1][0] is indexed below.
    ASSERT_EQ(xSizeOfMap, 2);
    ASSERT_EQ(ySizeOfMap, 2);
    // Node (1, 0): mean + s1 v1 - s2 v2, at the map file's six decimals.
    EXPECT_NEAR(ww[1][0][0], 1 + 0.6 * firstDeviation, 1e-6);
    // 2 + 0.8 * 5.7735 is about 6.6188; rounding to six decimals moves a weight by at most 5e-7,
    // inside the tolerance.
    EXPECT_NEAR(ww[1][0][1], 2 + 0.8 * firstDeviation, 1e-6);
    EXPECT_NEAR(ww[1][0][2], 3 - secondDeviation, 1e-6);
    const RunResult train = runProgram(SOMTRAIN_BINARY, dir, {"d.dat"}, "start.map");
    EXPECT_EQ(train.status, 0) << train.err;
}

}  // namespace
