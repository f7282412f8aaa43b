// The trainer as a program: which files a run writes, their bytes on a run
// worked out by hand, the same bytes on any number of threads, and the runs
// it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "fixtures.h"

namespace fs = std::filesystem;

namespace {

// Two records against a 1 x 2 map of five components, two iterations, Beta 1.
// Iteration 0 (radius 1, rate 0.6): both records win node (0, 0); both nodes
// move towards their mean (0.65, 1.05, 2, 3, 0). Iteration 1 (radius 0, rate
// 0.3): each record wins its own node and pulls it alone.
const Parameters handRun = {.dimension = 5, .dataInLine = 2, .lines = 2, .maxData = 500,
                            .iterations = 2, .maxMapSize = 10, .beta = 1};
// After two heading lines, each record gives 2 x 2 = 4 values for five components. The fifth
// counts as 0, which is where the 0 at the end of the mean (0.65, 1.05, 2, 3, 0) comes from.
const char* handData = "record 0\nlabel\n0.3 0.1\n1 2\nrecord 1\nlabel\n1 2\n3 4\n";
const char* handMap = "1 2\n0 0\n0.1 0.2 0.3 0.4 0.5\n0 1\n1 2 3 4 5\n";
// The first weight is 0.1 + 0.6 * (0.65 - 0.1) = 0.43, and the fifth is 0.5 + 0.6 * (0 - 0.5) =
// 0.2. A line ends after two values only, so the fifth weight shares its line with the next node's
// coordinates, and the file ends in a space without a line end.
const char* afterIteration0 =
    "1 2\n0 0\n0.430000 0.710000\n1.320000 1.960000\n0.200000 0 1\n"
    "0.790000 1.430000\n2.400000 3.400000\n2.000000 ";
// Node (0, 0) now follows record 0 alone: 0.43 + 0.3 * (0.3 - 0.43) = 0.391. Node (0, 1) follows
// record 1: 0.79 + 0.3 * (1 - 0.79) = 0.853.
const char* afterIteration1 =
    "1 2\n0 0\n0.391000 0.527000\n1.224000 1.972000\n0.140000 0 1\n"
    "0.853000 1.601000\n2.580000 3.580000\n1.400000 ";

// Only the number of iterations differs between the folders made here. Iteration 0 has the same
// rate and radius for one iteration as for two, so both runs can be compared with afterIteration0.
fs::path handRunDirectory(const std::string& name, int iterations) {
    const fs::path directory = scratchDirectory(name);
    Parameters p = handRun;
    p.iterations = iterations;
    writeFile(directory / "param.dat", parameterFileText(p));
    writeFile(directory / "data.txt", handData);
    writeFile(directory / "map.txt", handMap);
    return directory;
}

TEST(TrainerRun, TwoIterationsWorkedByHand) {
    const fs::path directory = handRunDirectory("two-iterations", 2);
    // Old contents are put there to show that the final map replaces the file instead of adding to
    // it.
    writeFile(directory / "weight.final", "stale contents that must go");
    const RunResult run = runTrainer(directory, {"data.txt"}, "map.txt");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // Even iterations go to weight.even and odd ones to weight.odd, each under a "# n" line. The
    // final map repeats the last checkpoint without that line, so it can be read as a map again.
    EXPECT_EQ(readFile(directory / "weight.even"), std::string("# 0\n") + afterIteration0);
    EXPECT_EQ(readFile(directory / "weight.odd"), std::string("# 1\n") + afterIteration1);
    EXPECT_EQ(readFile(directory / "weight.final"), afterIteration1);
}

TEST(TrainerRun, OneIterationLeavesWeightOddAlone) {
    const fs::path directory = handRunDirectory("one-iteration", 1);
    // With iteration 0 alone there is no odd checkpoint, so a weight.odd found after a run may
    // belong to an earlier one.
    writeFile(directory / "weight.odd", "from an earlier run");
    const RunResult run = runTrainer(directory, {"data.txt"}, "map.txt");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(directory / "weight.even"), std::string("# 0\n") + afterIteration0);
    EXPECT_EQ(readFile(directory / "weight.odd"), "from an earlier run");
    EXPECT_EQ(readFile(directory / "weight.final"), afterIteration0);
}

TEST(TrainerRun, NoIterationWritesTheInitialMapOnly) {
    // A negative count behaves like 0: the map is read and written out again, with six decimals,
    // and no checkpoint appears.
    for (int iterations : {0, -3}) {
        const fs::path directory = handRunDirectory("no-iteration", iterations);
        const RunResult run = runTrainer(directory, {"data.txt"}, "map.txt");
        EXPECT_EQ(run.status, 0);
        EXPECT_FALSE(fs::exists(directory / "weight.even"));
        EXPECT_FALSE(fs::exists(directory / "weight.odd"));
        EXPECT_EQ(readFile(directory / "weight.final"),
                  "1 2\n0 0\n0.100000 0.200000\n0.300000 0.400000\n0.500000 0 1\n"
                  "1.000000 2.000000\n3.000000 4.000000\n5.000000 ");
    }
}

TEST(TrainerRun, NoDataFileKeepsTheMap) {
    const fs::path directory = handRunDirectory("no-data", 3);
    const RunResult run = runTrainer(directory, {}, "map.txt");
    EXPECT_EQ(run.status, 0);
    // Iteration 1 wrote weight.odd and iteration 2 was the last. With no records nothing moves, so
    // the two maps agree apart from the header.
    EXPECT_EQ(readFile(directory / "weight.odd"), "# 1\n" + readFile(directory / "weight.final"));
    // The 16 characters are two lines of 4 and the 8 of "0.100000", the untouched first weight.
    EXPECT_EQ(readFile(directory / "weight.final").substr(0, 16), "1 2\n0 0\n0.100000");
}

TEST(TrainerRun, FinalMapStartsAnotherRun) {
    const fs::path directory = handRunDirectory("rerun", 1);
    ASSERT_EQ(runTrainer(directory, {"data.txt"}, "map.txt").status, 0);
    // The result is moved away so that the second run reads it under another name and writes a
    // fresh weight.final.
    fs::rename(directory / "weight.final", directory / "first.map");
    Parameters p = handRun;
    // No iteration means the second run only changes the layout. With five values in a line each
    // node fills its line, so the coordinates stand on lines of their own. It also shows that the
    // reader accepts a weight and the next node's coordinates on one line.
    p.iterations = 0;
    p.dataInLine = 5;
    p.lines = 1;
    writeFile(directory / "param.dat", parameterFileText(p));
    ASSERT_EQ(runTrainer(directory, {}, "first.map").status, 0);
    EXPECT_EQ(readFile(directory / "weight.final"),
              "1 2\n0 0\n0.430000 0.710000 1.320000 1.960000 0.200000\n"
              "0 1\n0.790000 1.430000 2.400000 3.400000 2.000000\n");
}

// A workload with many distance ties and sums of many records: the bytes must
// not depend on the number of threads.
TEST(TrainerRun, SameBytesOnAnyNumberOfThreads) {
    const fs::path directory = scratchDirectory("threads");
    writeFile(directory / "param.dat",
              parameterFileText({.dimension = 9, .dataInLine = 3, .lines = 3, .maxData = 100000,
                                 .iterations = 4, .maxMapSize = 20, .beta = 3}));
    // The fixed seed repeats the same data from run to run. Values are multiples of 0.1 from 0 to
    // 0.9, few enough for equal distances to be common.
    std::mt19937 generator(5);
    std::uniform_int_distribution<int> digit(0, 9);
    std::ostringstream data;
    for (int r = 0; r < 600; ++r) {
        data << "r" << r << "\nh\n";
        for (int l = 0; l < 3; ++l) {
            // The bound of 7 leaves the third line of each record with one value, so two of the
            // nine components are missing from the data.
            for (int v = 0; v < 3 && l * 3 + v < 7; ++v) data << digit(generator) * 0.1 << " ";
            data << "\n";
        }
    }
    writeFile(directory / "a.dat", data.str());
    std::ostringstream map;
    map << "13 5\n";
    for (int n = 0; n < 65; ++n) {
        // Nodes are listed row by row over 13 rows of 5 columns; n = 64 gives node (12, 4).
        map << n / 5 << " " << n % 5 << "\n";
        for (int k = 0; k < 9; ++k) map << digit(generator) * 0.1 << " ";
        map << "\n";
    }
    writeFile(directory / "map.txt", map.str());
    std::string reference;
    for (int threads : {1, 2, 3, 8, 16}) {
        // Naming the file twice doubles the sums to 1200 records and also takes the run through
        // more than one data file.
        const RunResult run = runTrainer(directory, {"a.dat", "a.dat"}, "map.txt", threads);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string bytes = readFile(directory / "weight.even") + readFile(directory / "weight.odd") +
                                  readFile(directory / "weight.final");
        // The single-threaded run comes first and sets the bytes that the others are held to.
        if (reference.empty()) reference = bytes;
        EXPECT_EQ(bytes, reference) << threads << " threads";
    }
}

// One case is a whole run folder, the data files named to the trainer and the complaint expected.
// The messages that begin with "standard input" show that the map reaches the program as a stream,
// not by its name.
struct RefusedRun {
    std::string name;
    std::string parameters;  // empty: no param.dat
    std::string data;        // written to data.txt when not empty
    std::vector<std::string> arguments;
    std::string map;
    std::string message;  // part of the one line on standard error
};

TEST(TrainerRun, RefusedRunsTouchNoMapFile) {
    // The sound parameters that most cases share, so that only the input under test is at fault.
    // One case keeps this text from the label NumberOfDataInLine onwards and puts its own first
    // two lines before it, so it depends on that label being in the text.
    const std::string good = parameterFileText({.dimension = 2, .dataInLine = 2, .lines = 1,
                                                .maxData = 10, .iterations = 3, .maxMapSize = 3});
    const std::string record = "h\nh\n1 2\n";
    const std::string map = "1 1\n0 0\n0.5 0.5\n";
    const std::vector<RefusedRun> cases = {
        {"no param.dat", "", record, {"data.txt"}, map, "param.dat: cannot open"},
        {"13 lines", "a\n1\nb\n1\nc\n1\nd\n1\ne\n1\nf\n1\ng\n", record, {"data.txt"}, map, "param.dat: has 13 lines"},
        {"value out of range", "a\n9999999999\n" + good.substr(good.find("NumberOfDataInLine")), record,
         {"data.txt"}, map, "param.dat:2:"},
        {"records beyond DIMENSION", parameterFileText({.dimension = 2, .dataInLine = 2, .lines = 2}), record,
         {"data.txt"}, map, "param.dat:6:"},
        {"missing data file", good, record, {"data.txt", "absent.txt"}, map, "absent.txt: cannot open"},
        {"data file is a folder", good, record, {"."}, map, ".: is a directory"},
        {"record cut short", good, record + "h\n", {"data.txt"}, map, "data.txt:4: record 1 is cut short"},
        {"empty map", good, record, {"data.txt"}, "", "standard input: the map is empty"},
        {"checkpoint as map", good, record, {"data.txt"}, "# 2\n" + map, "checkpoint"},
        {"rows beyond capacity", good, record, {"data.txt"}, "4 1\n", "4 rows, more than MaxMapSize (3)"},
        {"columns beyond capacity", good, record, {"data.txt"}, "0 4\n", "4 columns"},
        {"map ends early", good, record, {"data.txt"}, "1 1\n0 0\n0.5", "weight 1 of node (0, 0) is missing"},
        {"weight not a number", good, record, {"data.txt"}, "1 1\n0 0\n0.5 x", "line 3: expected weight 1"},
        {"weight.even is a folder", good, record, {"data.txt"}, map, "weight.even: cannot replace"},
        // Maps of other topologies are somtool's and the library's to train.
        {"hexagonal map", good, record, {"data.txt"}, "1 1 hexagonal\n0 0\n0.5 0.5\n",
         "standard input: line 1: a hexagonal map; somtrain trains flat rectangular maps only (somtool train trains "
         "it)"},
        {"toroidal map", good, record, {"data.txt"}, "\n1 1 rectangular toroidal\n0 0\n0.5 0.5\n",
         "standard input: line 2: a toroidal rectangular map; somtrain trains flat rectangular maps only"},
        {"map of no node", good, record, {"data.txt"}, "0 0 hexagonal toroidal\n",
         "line 1: a toroidal hexagonal map; somtrain trains flat rectangular maps only"},
    };
    for (const RefusedRun& c : cases) {
        const fs::path directory = scratchDirectory("refused");
        if (!c.parameters.empty()) writeFile(directory / "param.dat", c.parameters);
        writeFile(directory / "data.txt", c.data);
        writeFile(directory / "map.txt", c.map);
        // These files stand for the results of an earlier run, which a refused run must leave as
        // they were.
        writeFile(directory / "weight.odd", "earlier odd");
        writeFile(directory / "weight.final", "earlier final");
        // A folder of that name makes the first checkpoint fail, so this run is stopped after
        // training has begun, not while reading input. The case is recognised by its name here and
        // twice below, so renaming it means changing all of these places.
        if (c.name == "weight.even is a folder") fs::create_directory(directory / "weight.even");
        const RunResult run = runTrainer(directory, c.arguments, "map.txt");
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err.rfind("somtrain: ", 0), 0u) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        // One line end means one message: a failure must not be reported twice or spread over
        // several lines.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
        EXPECT_EQ(readFile(directory / "weight.odd"), "earlier odd") << c.name;
        EXPECT_EQ(readFile(directory / "weight.final"), "earlier final") << c.name;
        if (c.name != "weight.even is a folder") {
            EXPECT_FALSE(fs::exists(directory / "weight.even")) << c.name;
        }
        // Names that begin with a dot are not counted.
        int entries = 0;
        for (const auto& entry : fs::directory_iterator(directory)) entries += entry.path().filename().string()[0] != '.';
        // The four are data.txt, map.txt, weight.odd and weight.final. A param.dat makes five, and
        // the folder weight.even six. A leftover temporary file without a leading dot would raise
        // the count.
        const int expectedEntries = 4 + (c.parameters.empty() ? 0 : 1) + (c.name == "weight.even is a folder");
        EXPECT_EQ(entries, expectedEntries) << c.name << ": a file was left behind";
    }
}

}  // namespace
