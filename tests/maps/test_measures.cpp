// Winners, second-best nodes, quantization and topographic errors, U-matrix
// and hits, against answers worked out by hand; quality and bmu as the
// program prints them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine.h"
#include "maps/map_measures.h"
#include "somtool_harness.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

void setMap(int rows, int columns, int dimension, const std::vector<double>& weights) {
    setParameters({.dimension = dimension, .dataInLine = dimension > 0 ? dimension : 1});
    ::setMap(rows, columns, weights);
}

std::vector<const double*> pointers(const std::vector<std::vector<double>>& records) {
    std::vector<const double*> list;
    for (const auto& r : records) list.push_back(r.data());
    return list;
}

// A 2 x 2 map of two components whose node (1, 1) has moved next to node
// (0, 0):  (0,0)=(0,0)  (0,1)=(10,0)  (1,0)=(0,10)  (1,1)=(1,1).
// Squared distances, worked by hand:
//   record     (0,0)  (0,1)  (1,0)  (1,1)   best   second
//   (0, 0)       0     100    100     2     (0,0)  (1,1)  diagonal
//   (9, 0)      81       1    181    65     (0,1)  (1,1)  same column
//   (0, 8)      64     164      4    50     (1,0)  (1,1)  same row
//   (10, 3)    109       9    149    85     (0,1)  (1,1)  same column
// Distances to the winner 0, 1, 2, 3: quantization error 1.5; one record in
// four has its best pair on a diagonal: topographic error 0.25.
const std::vector<double> twistedMap = {0, 0, 10, 0, 0, 10, 1, 1};
const std::vector<std::vector<double>> fourRecords = {{0, 0}, {9, 0}, {0, 8}, {10, 3}};

TEST(SomtoolQuality, TwoByTwoMapWithOneDiagonalBestPair) {
    setMap(2, 2, 2, twistedMap);
    const auto records = pointers(fourRecords);
    std::vector<int> winners(4), second(4);
    findWinners(records.data(), 4, winners.data());
    findRunnersUp(records.data(), 4, winners.data(), second.data());
    EXPECT_EQ(winners, (std::vector<int>{0, 1, 2, 1}));
    EXPECT_EQ(second, (std::vector<int>{3, 3, 3, 3}));
    const MapQuality quality = measureQuality(records.data(), 4);
    EXPECT_EQ(quality.quantizationError, 1.5);
    EXPECT_EQ(quality.topographicError, 0.25);
}

TEST(SomtoolQuality, AdjacencyIsOneStepInOneRowOrOneColumn) {
    setMap(3, 4, 1, std::vector<double>(12, 0.0));
    EXPECT_TRUE(nodesAdjacent(5, 6));    // (1,1)-(1,2)
    EXPECT_TRUE(nodesAdjacent(5, 1));    // (1,1)-(0,1)
    EXPECT_TRUE(nodesAdjacent(5, 9));    // (1,1)-(2,1)
    EXPECT_FALSE(nodesAdjacent(5, 10));  // (1,1)-(2,2): diagonal
    EXPECT_FALSE(nodesAdjacent(3, 4));   // (0,3)-(1,0): next in row-major order, not on the grid
    EXPECT_FALSE(nodesAdjacent(5, 7));   // two columns apart
}

struct SecondBestCase {
    const char* what;
    int rows, columns;
    std::vector<double> weights;  // one component per node
    double record;
    int winner, second;
};

TEST(SomtoolQuality, SecondBestFollowsTheWinnerRule) {
    const SecondBestCase cases[] = {
        // (1,1) wins at 0; (0,0) and (0,1) tie at 4: the first in row-major
        // order, the diagonal (0,0), is second.
        {"tie for second", 2, 2, {2, -2, 100, 0}, 0, 3, 0},
        // Nodes 0 and 1 tie for best at 1: node 0 wins, node 1 is second.
        {"tie for best", 1, 3, {1, -1, 5}, 0, 0, 1},
        // A NaN distance at node (0,0) wins; the second is the nearest other.
        {"NaN at (0,0)", 1, 3, {nan, 3, 1}, 0, 0, 2},
        // The first node after the winner is NaN: it takes the running
        // minimum without comparison and no later node replaces it.
        {"NaN first among the rest", 1, 3, {0, nan, 5}, 0, 0, 1},
        // A NaN elsewhere never becomes second.
        {"NaN later", 1, 4, {0, 3, nan, 1}, 0, 0, 3},
        {"one node", 1, 1, {7}, 0, 0, -1},
    };
    for (const SecondBestCase& c : cases) {
        SCOPED_TRACE(c.what);
        setMap(c.rows, c.columns, 1, c.weights);
        const double* record = &c.record;
        int winner = -2, second = -2;
        findWinners(&record, 1, &winner);
        findRunnersUp(&record, 1, &winner, &second);
        EXPECT_EQ(winner, c.winner);
        EXPECT_EQ(second, c.second);
    }
}

TEST(SomtoolQuality, TiedSecondOnTheDiagonalCountsAsATopographicError) {
    setMap(2, 2, 1, {2, -2, 100, 0});
    const double record = 0;
    const double* records[] = {&record};
    EXPECT_EQ(measureQuality(records, 1).topographicError, 1.0);
}

TEST(SomtoolQuality, OneNodeMapHasNoTopographicError) {
    setMap(1, 1, 2, {1, 1});
    const std::vector<std::vector<double>> data = {{4, 5}, {1, 1}};
    const auto records = pointers(data);
    const MapQuality quality = measureQuality(records.data(), 2);
    EXPECT_EQ(quality.quantizationError, 2.5);  // (5 + 0) / 2
    EXPECT_EQ(quality.topographicError, 0.0);
}

TEST(SomtoolMeasures, UMatrixIsTheMeanDistanceToGridNeighbours) {
    // (0,0)=0 (0,1)=3 / (1,0)=4 (1,1)=8:
    // (0,0): (3 + 4) / 2, (0,1): (3 + 5) / 2, (1,0): (4 + 4) / 2, (1,1): (5 + 4) / 2.
    setMap(2, 2, 1, {0, 3, 4, 8});
    EXPECT_EQ(uMatrix(), (std::vector<double>{3.5, 4, 4, 4.5}));
    // Euclidean, not squared: (0,0) to (3,4) is 5.
    setMap(1, 2, 2, {0, 0, 3, 4});
    EXPECT_EQ(uMatrix(), (std::vector<double>{5, 5}));
    // A middle node of a 3 x 3 map averages its four neighbours, not the diagonals.
    setMap(3, 3, 1, {100, 1, 100, 2, 0, 4, 100, 9, 100});
    EXPECT_EQ(uMatrix()[4], 4.0);  // (1 + 2 + 4 + 9) / 4
}

TEST(SomtoolMeasures, HitsCountTheWinsOfEachNode) {
    setMap(2, 2, 2, twistedMap);
    const auto records = pointers(fourRecords);
    EXPECT_EQ(hitCounts(records.data(), 4), (std::vector<long long>{1, 2, 1, 0}));
}

// The same case through the program: two data files of two records each.
class SomtoolQualityProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratchDirectory("quality");
        writeFile(dir / "param.dat", parameterText(2, 2, 1, 100, 1, 4, 0));
        writeFile(dir / "weight.final", mapText(2, 2, 2, twistedMap));
        writeFile(dir / "a.dat", "r0\n\n0 0\nr1\n\n9 0\n");
        writeFile(dir / "b.dat", "r0\n\n0 8\nr1\n\n10 3\n");
    }
    std::filesystem::path dir;
};

TEST_F(SomtoolQualityProgram, PrintsExactlyTwoLines) {
    const RunResult run = runSomtool(dir, {"quality", "a.dat", "b.dat"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "quantization error: 1.5\ntopographic error: 0.25\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(SomtoolQualityProgram, PrintsAtLeastSixSignificantDigits) {
    // (-1, -1) lies sqrt(2) from (0, 0), which (0, 0) wins at 0.
    writeFile(dir / "c.dat", "\n\n-1 -1\n\n\n0 0\n");
    const RunResult run = runSomtool(dir, {"quality", "c.dat"});
    ASSERT_EQ(run.status, 0) << run.err;
    double value = 0;
    ASSERT_EQ(std::sscanf(run.out.c_str(), "quantization error: %lf", &value), 1);
    EXPECT_NEAR(value, std::sqrt(2.0) / 2, 1e-6 * 0.7071);
}

TEST_F(SomtoolQualityProgram, BmuListsEveryRecordByFileAndNumber) {
    const RunResult run = runSomtool(dir, {"bmu", "a.dat", "b.dat"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "file,record,row,col,distance,label\n"
              "a.dat,0,0,0,0,\n"
              "a.dat,1,0,1,1,\n"
              "b.dat,0,1,0,2,\n"
              "b.dat,1,0,1,3,\n");
}

TEST_F(SomtoolQualityProgram, FileNamesAreQuotedWhereCsvNeedsIt) {
    std::filesystem::copy_file(dir / "a.dat", dir / "x,\"y\".dat");
    const RunResult run = runSomtool(dir, {"bmu", "x,\"y\".dat"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "file,record,row,col,distance,label\n\"x,\"\"y\"\".dat\",0,0,0,0,\n\"x,\"\"y\"\".dat\",1,0,1,1,\n");
}

TEST_F(SomtoolQualityProgram, OutputOptionWritesTheFile) {
    const RunResult run = runSomtool(dir, {"bmu", "-o", "winners.csv", "b.dat"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(dir / "winners.csv"), "file,record,row,col,distance,label\nb.dat,0,1,0,2,\nb.dat,1,0,1,3,\n");
}

// The same records with labels in their second header lines. Node (0, 1)
// wins a1 ("y") and b1 ("x"): a tie, which "x" takes as the label seen first
// in the data, so three of the four records agree with their node.
TEST_F(SomtoolQualityProgram, LabelsInBmuAndPurityInQuality) {
    writeFile(dir / "a.dat", "r0\n x \n0 0\nr1\ny\n9 0\n");
    writeFile(dir / "b.dat", "r0\nx\n0 8\nr1\nx\n10 3\n");
    const RunResult quality = runSomtool(dir, {"quality", "a.dat", "b.dat"});
    EXPECT_EQ(quality.status, 0) << quality.err;
    EXPECT_EQ(quality.out, "quantization error: 1.5\ntopographic error: 0.25\nlabel purity: 0.75\n");
    // A columns file adds the winner's weights in the table's units:
    // twistedMap's node (0, 1) is (10, 0), and 10 * 2 + 1 = 21, 0 * 0.5 - 4 = -4.
    writeFile(dir / "cols.csv", "component,name,scale,offset,factor\n0,\"a,b\",minmax,1,2\n1,c,zscore,-4,0.5\n");
    const RunResult bmu = runSomtool(dir, {"bmu", "--columns", "cols.csv", "a.dat"});
    EXPECT_EQ(bmu.status, 0) << bmu.err;
    EXPECT_EQ(bmu.out, "file,record,row,col,distance,label,\"a,b\",c\na.dat,0,0,0,0,x,1,-4\na.dat,1,0,1,1,y,21,-4\n");
    writeFile(dir / "one.csv", "component,name,scale,offset,factor\n0,a,identity,0,1\n");
    const RunResult wrong = runSomtool(dir, {"bmu", "--columns", "one.csv", "a.dat"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "somtool: one.csv: describes 1 components; the map has 2 (DIMENSION)\n");
}

TEST_F(SomtoolQualityProgram, CheckpointFileIsReadAsTheMapItHolds) {
    writeFile(dir / "weight.odd", "# 7\n" + mapText(2, 2, 2, twistedMap));
    const RunResult run = runSomtool(dir, {"quality", "--map", "weight.odd", "a.dat", "b.dat"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "quantization error: 1.5\ntopographic error: 0.25\n");
}

}  // namespace
