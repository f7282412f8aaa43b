// New data through a trained map: convert --columns FILE scales a new table
// by the training's offsets and factors, and predict gives each new record
// its node, its distance and the node's majority label.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "somtool_harness.h"

namespace fs = std::filesystem;

namespace {

// Two groups far apart, scaled by minmax: x by offset 0 and factor 10, y by
// offset 0 and factor 10, so that a new value v becomes v / 10.
const char* const trainingTable =
    "name,x,y\n"
    "a,0,0\n"
    "a,1,0\n"
    "a,0,1\n"
    "b,9,10\n"
    "b,10,10\n"
    "b,10,9\n";

// The lines of a text.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The weights of node `node` of a map file whose nodes hold `dimension` weights.
std::vector<double> nodeWeights(const std::string& mapFile, int node, int dimension) {
    std::istringstream stream(mapFile);
    int rows = 0, columns = 0;
    stream >> rows >> columns;
    std::vector<double> weights(static_cast<std::size_t>(dimension));
    for (int n = 0; n <= node; ++n) {
        int row = 0, column = 0;
        stream >> row >> column;
        for (double& w : weights) stream >> w;
    }
    return weights;
}

class SomtoolPredict : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratchDirectory("predict");
        writeFile(dir / "train.csv", trainingTable);
        const RunResult train = runSomtool(dir, {"train", "train.csv", "--header", "--label", "name", "--scale",
                                                 "minmax", "--rows", "1", "--cols", "2", "-o", "run"});
        ASSERT_EQ(train.status, 0) << train.err;
    }
    fs::path dir;
};

TEST_F(SomtoolPredict, NewTableTakesTheTrainingsUnitsByName) {
    EXPECT_EQ(readFile(dir / "run" / "columns.csv"),
              "component,name,scale,offset,factor\n0,x,minmax,0,10\n1,y,minmax,0,10\n");
    // Columns in another order, one more column, a row without a label.
    writeFile(dir / "new.csv",
              "y,id,x,name\n"
              "0,7,2,a\n"
              "10,8,8,b\n"
              "1,9,1,b\n"
              "5,10,5,\n");
    const RunResult convert = runSomtool(dir, {"convert", "--header", "--label", "name", "--columns",
                                               "run/columns.csv", "-o", "new.dat", "new.csv"});
    ASSERT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(readFile(dir / "new.dat"),
              "record 0, table line 2\na\n0.2 0\n"
              "record 1, table line 3\nb\n0.8 1\n"
              "record 2, table line 4\nb\n0.1 0.1\n"
              "record 3, table line 5\n\n0.5 0.5\n");
    // Its param.dat reads the four records.
    EXPECT_NE(convert.err.find("MaxNumberOfData: most records taken from one data file\n4\n"), std::string::npos)
        << convert.err;

    // The training table through its own columns file gives the training's data file.
    const RunResult again = runSomtool(dir, {"convert", "--header", "--label", "name", "--columns",
                                             "run/columns.csv", "-o", "again.dat", "train.csv"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readFile(dir / "again.dat"), readFile(dir / "run" / "data.dat"));
}

TEST_F(SomtoolPredict, EachRecordGetsItsNodeDistanceAndTheNodesLabel) {
    writeFile(dir / "new.csv", "x,y,name\n2,0,a\n8,10,b\n1,1,b\n5,5,\n");
    ASSERT_EQ(runSomtool(dir, {"convert", "--header", "--label", "name", "--columns", "run/columns.csv", "-o",
                               "new.dat", "new.csv"})
                  .status,
              0);
    const RunResult predict = runSomtool(dir, {"predict", "--param", "run/param.dat", "--map", "run/weight.final",
                                               "--labels-from", "run/data.dat", "new.dat"});
    ASSERT_EQ(predict.status, 0) << predict.err;
    const std::vector<std::string> lines = linesOf(predict.out);
    ASSERT_EQ(lines.size(), 5u) << predict.out;
    EXPECT_EQ(lines[0], "file,record,row,col,distance,label,predicted");

    // The two nodes sit near the groups' centres, (0.033, 0.033) and
    // (0.967, 0.967) scaled; whichever node took group a, the record
    // (0.2, 0) is nearer to it than to the other.
    const std::string map = readFile(dir / "run" / "weight.final");
    const std::vector<double> first = nodeWeights(map, 0, 2), second = nodeWeights(map, 1, 2);
    const int nodeOfA = first[0] < second[0] ? 0 : 1;
    const std::vector<double>& a = nodeOfA == 0 ? first : second;
    const std::vector<double>& b = nodeOfA == 0 ? second : first;
    ASSERT_LT(a[0], 0.5);
    ASSERT_GT(b[0], 0.5);
    auto distance = [](double x, double y, const std::vector<double>& w) {
        double squared = 0.0;
        squared = squared + (x - w[0]) * (x - w[0]);
        squared = squared + (y - w[1]) * (y - w[1]);
        return std::sqrt(squared);
    };
    struct Expected {
        double x, y;
        int node;
        const char* label;
        const char* predicted;
    };
    const Expected expected[] = {
        {0.2, 0.0, nodeOfA, "a", "a"},
        {0.8, 1.0, 1 - nodeOfA, "b", "b"},
        {0.1, 0.1, nodeOfA, "b", "a"},  // labelled b, but lies with the a's
        {0.5, 0.5, -1, "", ""},          // unlabelled, in the middle: no purity count
    };
    for (std::size_t r = 0; r < 4; ++r) {
        std::vector<std::string> cells;
        std::istringstream row(lines[r + 1]);
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
        if (lines[r + 1].back() == ',') cells.emplace_back();
        ASSERT_EQ(cells.size(), 7u) << lines[r + 1];
        EXPECT_EQ(cells[0], "new.dat");
        EXPECT_EQ(cells[1], std::to_string(r));
        EXPECT_EQ(cells[2], "0");
        const Expected& e = expected[r];
        if (e.node < 0) continue;
        EXPECT_EQ(cells[3], std::to_string(e.node)) << lines[r + 1];
        EXPECT_DOUBLE_EQ(std::strtod(cells[4].c_str(), nullptr), distance(e.x, e.y, e.node == nodeOfA ? a : b))
            << lines[r + 1];
        EXPECT_EQ(cells[5], e.label);
        EXPECT_EQ(cells[6], e.predicted);
    }
    // Three records carry a label; two of them their node's.
    EXPECT_EQ(predict.err,
              "predict: 4 records; label purity: 0.6666666666666666 (2 of 3 labelled records carry their node's "
              "label)\n");
}

TEST_F(SomtoolPredict, MajorityLabelAndItsTieRule) {
    // A map written by hand: node 0 at 0, node 1 at 10, node 2 at 20 (whole
    // numbers, which the data files read exactly). Node 0 wins three
    // training records, two labelled "q"; node 1 wins one "r" and one "s" (a
    // tie: "r" comes first in the file); node 2 wins none.
    writeFile(dir / "param.dat", parameterText(1, 1, 1, 100, 1, 4, 1));
    writeFile(dir / "map.txt", mapText(1, 3, 1, {0.0, 10.0, 20.0}));
    writeFile(dir / "train.dat",
              "0\nq\n0\n"
              "1\np\n1\n"
              "2\nq\n-1\n"
              "3\nr\n10\n"
              "4\ns\n11\n");
    writeFile(dir / "new.dat", "0\nq\n2\n1\ns\n9\n2\n\n23\n");
    const RunResult predict =
        runSomtool(dir, {"predict", "--map", "map.txt", "--labels-from", "train.dat", "new.dat", "-o", "out.csv"});
    ASSERT_EQ(predict.status, 0) << predict.err;
    EXPECT_EQ(readFile(dir / "out.csv"),
              "file,record,row,col,distance,label,predicted\n"
              "new.dat,0,0,0,2,q,q\n"
              "new.dat,1,0,1,1,s,r\n"
              "new.dat,2,0,2,3,,\n");
    EXPECT_EQ(predict.err,
              "predict: 3 records; label purity: 0.5 (1 of 2 labelled records carry their node's label); 1 fell on "
              "nodes that won no labelled training record\n");
}

TEST_F(SomtoolPredict, RefusedInputs) {
    writeFile(dir / "renamed.csv", "x,height,name\n1,2,a\n");
    writeFile(dir / "plain.csv", "1,2\n");
    writeFile(dir / "unlabelled.dat", "0\n\n0.5 0.5\n");
    expectFailures(dir, {
        {{"convert", "--header", "--columns", "run/columns.csv", "renamed.csv"},
         "renamed.csv: the columns do not match run/columns.csv: no column is named 'y'"},
        {{"convert", "--columns", "run/columns.csv", "plain.csv"},
         "plain.csv: the columns do not match run/columns.csv: no column is named 'x', 'y' (names need --header)"},
        {{"convert", "--header", "--scale", "zscore", "--columns", "run/columns.csv", "renamed.csv"},
         "--scale: the columns file run/columns.csv gives every column's scaling; leave --scale out"},
        {{"predict", "--param", "run/param.dat", "--map", "run/weight.final", "run/data.dat"},
         "predict: --labels-from TRAIN.dat is required"},
        {{"predict", "--param", "run/param.dat", "--map", "run/weight.final", "--labels-from", "unlabelled.dat",
          "run/data.dat"},
         "unlabelled.dat: no record carries a label"},
        {{"predict", "--param", "run/param.dat", "--map", "run/weight.final", "--labels-from", "run/data.dat"},
         "predict: no data file given"},
    });
}

}  // namespace
