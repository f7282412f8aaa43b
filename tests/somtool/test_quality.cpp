// somtool quality and bmu as the program prints them, on a map whose
// measures are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "somtool_harness.h"

namespace {

// A 2 x 2 map of two components whose node (1, 1) has moved next to node
// (0, 0):  (0,0)=(0,0)  (0,1)=(10,0)  (1,0)=(0,10)  (1,1)=(1,1).
// Squared distances, worked by hand:
//   record     (0,0)  (0,1)  (1,0)  (1,1)   best   second
//   (0, 0)       0     100    100     2     (0,0)  (1,1)  diagonal
//   (9, 0)      81       1    181    65     (0,1)  (1,1)  same column
//   (0, 8)      64     164      4    50     (1,0)  (1,1)  same row
//   (10, 3)    109       9    149    85     (0,1)  (1,1)  same column
// Distances to the winner 0, 1, 2, 3: quantization error 1.5. Every best pair
// lies in the box of radius 1: topographic error 0 by 8 neighbours; one in
// four lies on a diagonal: 0.25 by rows and columns alone (--adjacency 4).
// Node (1, 1) wins no record: 1 dead node of 4.
const std::vector<double> twistedMap = {0, 0, 10, 0, 0, 10, 1, 1};

// The records of the table in two data files of two records each.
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

TEST_F(SomtoolQualityProgram, PrintsExactlyThreeLines) {
    const RunResult run = runSomtool(dir, {"quality", "a.dat", "b.dat"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "quantization error: 1.5\ntopographic error: 0 (8 neighbours)\ndead nodes: 1 of 4\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(SomtoolQualityProgram, AdjacencyOptionChoosesTheCount) {
    const struct {
        const char* adjacency;
        const char* topographic;
    } cases[] = {{"8", "topographic error: 0 (8 neighbours)"}, {"4", "topographic error: 0.25 (4 neighbours)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adjacency);
        const RunResult run = runSomtool(dir, {"quality", "--adjacency", c.adjacency, "a.dat", "b.dat"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "quantization error: 1.5\n" + std::string(c.topographic) + "\ndead nodes: 1 of 4\n");
    }
    const RunResult wrong = runSomtool(dir, {"quality", "--adjacency", "6", "a.dat"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "somtool: --adjacency: expected one of 8, 4, got '6'\n");
}

// A 1 x 3 line (0), (5), (100) and records 1, 2, 4 and 6: all won by the
// first two nodes, node (0, 2) by none; a 1 x 1 map has no dead node when a
// record is given.
TEST_F(SomtoolQualityProgram, DeadNodesAreTheNodesThatWinNoRecord) {
    writeFile(dir / "param.dat", parameterText(1, 1, 1, 100, 1, 4, 0));
    writeFile(dir / "line.map", mapText(1, 3, 1, {0, 5, 100}));
    writeFile(dir / "one.map", mapText(1, 1, 1, {3}));
    writeFile(dir / "c.dat", "\n\n1\n\n\n2\n\n\n4\n\n\n6\n");
    const RunResult line = runSomtool(dir, {"quality", "--map", "line.map", "c.dat"});
    EXPECT_EQ(line.status, 0) << line.err;
    EXPECT_NE(line.out.find("\ndead nodes: 1 of 3\n"), std::string::npos) << line.out;
    const RunResult one = runSomtool(dir, {"quality", "--map", "one.map", "c.dat"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("\ndead nodes: 0 of 1\n"), std::string::npos) << one.out;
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
    EXPECT_EQ(quality.out,
              "quantization error: 1.5\ntopographic error: 0 (8 neighbours)\ndead nodes: 1 of 4\nlabel purity: 0.75\n");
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
    EXPECT_EQ(run.out, "quantization error: 1.5\ntopographic error: 0 (8 neighbours)\ndead nodes: 1 of 4\n");
}

}  // namespace
