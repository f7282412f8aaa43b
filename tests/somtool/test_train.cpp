// somtool train against the same steps run by hand: every file of the folder
// the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "somtool_harness.h"

namespace fs = std::filesystem;

namespace {

// Sixty rows around three centres, labelled by their centre, with a
// header row; the columns' spreads differ, as in real tables.
std::string threeGroups() {
    std::string table = "kind,length,weight,ratio\n";
    const char* kinds[] = {"a", "b", "c"};
    for (int r = 0; r < 60; ++r) {
        const int g = r % 3;
        const int wobble = (r * 37) % 11 - 5;
        table += std::string(kinds[g]) + "," + std::to_string(10 + 5 * g + wobble) + "." + std::to_string(r % 10) +
                 "," + std::to_string(200 * (g + 1) + 3 * wobble) + ",0." + std::to_string(10 + g * 30 + wobble) +
                 "\n";
    }
    return table;
}

void expectStep(const fs::path& dir, const std::vector<std::string>& arguments) {
    const RunResult run = runSomtool(dir, arguments);
    ASSERT_EQ(run.status, 0) << arguments[0] << ": " << run.err;
}

TEST(SomtoolTrain, SameBytesAsTheStepsByHand) {
    const fs::path dir = scratchDirectory("train");
    writeFile(dir / "groups.csv", threeGroups());
    const RunResult train = runSomtool(dir, {"train", "groups.csv", "--header", "--label", "kind", "--scale", "zscore",
                                             "--rows", "4", "--cols", "5", "--iterations", "7", "--init", "linear",
                                             "-o", "run"});
    ASSERT_EQ(train.status, 0) << train.err;
    EXPECT_EQ(train.err, "");
    // Beta is five eighths of the longer side, 25 / 8 rounded down.
    EXPECT_EQ(train.out.substr(0, train.out.find('\n') + 1),
              "train: 60 records of 3 components from groups.csv (scaled: zscore), a map of 4 x 5 nodes (linear), "
              "7 iterations from radius 3\n");
    EXPECT_NE(train.out.find("\nlabel purity: "), std::string::npos) << train.out;
    fs::rename(dir / "run", dir / "trained");

    fs::create_directory(dir / "run");
    expectStep(dir, {"convert", "--header", "--label", "kind", "--scale", "zscore", "--iterations", "7", "--beta", "3",
                     "--max-map-size", "5", "-o", "run/data.dat", "--param-out", "run/param.dat", "--columns-out",
                     "run/columns.csv", "groups.csv"});
    const RunResult check = runSomtool(dir, {"check", "--param", "run/param.dat", "run/data.dat"});
    writeFile(dir / "run" / "check.txt", check.out);
    expectStep(dir, {"init", "--rows", "4", "--cols", "5", "--method", "linear", "--param", "run/param.dat", "-o",
                     "run/initial.map", "run/data.dat"});
    const RunResult trainer = runTrainer(dir / "run", {"data.dat"}, "initial.map");
    ASSERT_EQ(trainer.status, 0) << trainer.err;
    const std::vector<std::string> common = {"--param", "run/param.dat", "--map", "run/weight.final"};
    auto with = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin() + 1, common.begin(), common.end());
        return arguments;
    };
    expectStep(dir, with({"quality", "-o", "run/quality.txt", "run/data.dat"}));
    expectStep(dir, with({"plot", "--kind", "umatrix", "-o", "run/umatrix.png"}));
    expectStep(dir, with({"plot", "--kind", "component", "--columns", "run/columns.csv", "-o", "run/components.png"}));
    expectStep(dir, with({"plot", "--kind", "hits", "-o", "run/hits.png", "run/data.dat"}));
    expectStep(dir, with({"plot", "--kind", "labels", "-o", "run/labels.png", "run/data.dat"}));

    const std::vector<std::string> files = listDirectory(dir / "run");
    EXPECT_EQ(listDirectory(dir / "trained"), files);
    EXPECT_EQ(files.size(), 13u);
    for (const std::string& name : files) EXPECT_EQ(readFile(dir / "trained" / name), readFile(dir / "run" / name)) << name;
    EXPECT_NE(train.out.find(readFile(dir / "run" / "quality.txt")), std::string::npos);
}

// The value of the line "NAME: V" of a summary.
double summaryValue(const std::string& summary, const std::string& name) {
    const std::size_t at = summary.find("\n" + name + ": ");
    if (at == std::string::npos) return -1.0;
    return std::strtod(summary.c_str() + at + name.size() + 3, nullptr);
}

TEST(SomtoolTrain, DefaultsFollowTheMapsSize) {
    const fs::path dir = scratchDirectory("train");
    writeFile(dir / "groups.csv", threeGroups());
    const std::vector<std::string> common = {"train", "groups.csv", "--header", "--label", "kind",
                                             "--scale", "zscore"};
    auto train = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments = common;
        arguments.insert(arguments.end(), options.begin(), options.end());
        const RunResult run = runSomtool(dir, arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    };
    const struct {
        std::vector<std::string> options;
        const char* map;  // what the summary says of the map and its training
    } cases[] = {
        // Beta: five eighths of the longer side, rounded down.
        {{"--rows", "4", "--cols", "8", "-o", "a"}, "a map of 4 x 8 nodes (linear), 120 iterations from radius 5"},
        {{"--rows", "7", "--cols", "3", "-o", "b"}, "a map of 7 x 3 nodes (linear), 120 iterations from radius 4"},
        {{"--rows", "1", "--cols", "1", "-o", "c"}, "a map of 1 x 1 nodes (linear), 120 iterations from radius 0"},
        // A seed alone asks for the random map; explicit values stay as given.
        {{"--rows", "4", "--cols", "8", "--seed", "5", "-o", "d"},
         "a map of 4 x 8 nodes (random, seed 5), 120 iterations from radius 5"},
        {{"--rows", "4", "--cols", "8", "--init", "random", "--beta", "2", "--iterations", "9", "-o", "e"},
         "a map of 4 x 8 nodes (random, seed 1), 9 iterations from radius 2"},
    };
    for (const auto& c : cases) {
        const std::string summary = train(c.options);
        EXPECT_NE(summary.find(std::string(", ") + c.map + "\n"), std::string::npos) << summary;
    }
}

TEST(SomtoolTrain, DefaultsMapBetterThanTheFormerOnes) {
    // The former defaults: a random map, Beta half the longer side and 50
    // iterations. On three groups of records the defaults' map lies closer
    // to the records and takes more nodes into use.
    const fs::path dir = scratchDirectory("train");
    writeFile(dir / "groups.csv", threeGroups());
    const std::vector<std::string> common = {"train",  "groups.csv", "--header", "--label", "kind", "--scale",
                                             "zscore", "--rows",     "6",        "--cols",  "6"};
    auto train = [&](const std::string& folder, const std::vector<std::string>& options) {
        std::vector<std::string> arguments = common;
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"-o", folder});
        const RunResult run = runSomtool(dir, arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    };
    const std::string now = train("now", {});
    const std::string before = train("before", {"--init", "random", "--beta", "3", "--iterations", "50"});
    EXPECT_LT(summaryValue(now, "quantization error"), summaryValue(before, "quantization error")) << now << before;
    EXPECT_GE(summaryValue(now, "label purity"), summaryValue(before, "label purity")) << now << before;
    auto nodesUsed = [&](const std::string& folder) {
        const RunResult bmu = runSomtool(dir, {"bmu", "--param", folder + "/param.dat", "--map",
                                               folder + "/weight.final", folder + "/data.dat"});
        EXPECT_EQ(bmu.status, 0) << bmu.err;
        std::set<std::string> nodes;
        std::istringstream lines(bmu.out);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            // file,record,row,col,...: the node is the third and fourth cells.
            std::size_t a = line.find(',', line.find(',') + 1), b = line.find(',', line.find(',', a + 1) + 1);
            nodes.insert(line.substr(a, b - a));
        }
        return nodes.size();
    };
    EXPECT_GT(nodesUsed("now"), nodesUsed("before"));
}

// Twenty equal rows: every node of the random map takes the one value, all
// distances tie and the first node wins every record: 3 of 4 nodes dead.
// Three rows on a 3 x 3 map leave at least 6 of 9 nodes dead. A map whose
// dead nodes are half of it or fewer (2 x 1, each node winning one of the
// two values) has no warning.
TEST(SomtoolTrain, SummaryWarnsWhenMoreThanHalfTheNodesAreDead) {
    const fs::path dir = scratchDirectory("train");
    std::string same, two;
    for (int r = 0; r < 20; ++r) same += "5,7\n";
    for (int r = 0; r < 20; ++r) two += r % 2 ? "0,0\n" : "10,10\n";
    writeFile(dir / "same.csv", same);
    writeFile(dir / "three.csv", "1,2\n3,4\n5,6\n");
    writeFile(dir / "two.csv", two);
    const struct {
        const char* table;
        const char* rows;
        const char* cols;
        std::string warning;
    } cases[] = {
        {"same.csv", "2", "2",
         "train: warning: 3 of 4 nodes won no record, more than half: the records sit on a part of the map; a "
         "linear initial map (--init linear), a larger --beta or more --iterations spread them\n"},
        {"three.csv", "3", "3",
         "more than half: the map has more nodes than the data has records (3); a smaller map uses them\n"},
        {"two.csv", "2", "1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const RunResult run = runSomtool(dir, {"train", c.table, "--rows", c.rows, "--cols", c.cols, "--init", "linear",
                                               "-o", "run"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::size_t at = run.out.find("train: warning: ");
        if (c.warning.empty()) {
            EXPECT_EQ(at, std::string::npos) << run.out;
        } else {
            ASSERT_NE(at, std::string::npos) << run.out;
            const std::string line = run.out.substr(at, run.out.find('\n', at) + 1 - at);
            EXPECT_NE(line.find(c.warning), std::string::npos) << line;
        }
        fs::remove_all(dir / "run");
    }
}

// --drop-index goes on to convert: pandas' row numbers 0, 1, 2, ... are no
// component of the records; without it convert's note shows.
TEST(SomtoolTrain, DropIndexReachesConvert) {
    const fs::path dir = scratchDirectory("train");
    writeFile(dir / "p.csv", ",a,b\n0,1.5,2\n1,2.5,3\n2,3.5,4\n3,4.5,1\n");
    const RunResult dropped =
        runSomtool(dir, {"train", "p.csv", "--header", "--drop-index", "--rows", "1", "--cols", "2", "-o", "run"});
    ASSERT_EQ(dropped.status, 0) << dropped.err;
    EXPECT_EQ(dropped.err, "");
    EXPECT_EQ(readFile(dir / "run" / "columns.csv"),
              "component,name,scale,offset,factor\n0,a,identity,0,1\n1,b,identity,0,1\n");
    const RunResult kept = runSomtool(dir, {"train", "p.csv", "--header", "--rows", "1", "--cols", "2", "-o", "run2"});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.err.find("convert: note: column 1 (\"\") counts 0, 1, 2, ..."), std::string::npos) << kept.err;
    EXPECT_NE(readFile(dir / "run2" / "check.txt").find("component 0 counts 0, 1, 2, ..."), std::string::npos);
}

TEST(SomtoolTrain, Refusals) {
    const fs::path dir = scratchDirectory("train");
    writeFile(dir / "t.csv", "1,2\n3,4\n");
    writeFile(dir / "file", "");
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"train", "t.csv", "--rows", "2", "--cols", "2"}, "somtool: train: -o DIR is required (the folder of the run's files)\n"},
        {{"train", "t.csv", "--cols", "2", "-o", "r"}, "somtool: train: --rows is required\n"},
        {{"train", "--rows", "2", "--cols", "2", "-o", "r"}, "somtool: train: expected one table file, got 0 (see 'somtool train --help')\n"},
        {{"train", "t.csv", "--rows", "2", "--cols", "2", "--init", "pca", "-o", "r"}, "somtool: --init: expected one of random, linear, got 'pca'\n"},
        {{"train", "t.csv", "--rows", "2", "--cols", "2", "-o", "file"}, "somtool: file: is not a folder\n"},
    };
    for (const auto& c : cases) {
        const RunResult run = runSomtool(dir, c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_FALSE(fs::exists(dir / "r"));
    }
}

TEST(SomtoolTrain, FailedRunLeavesNothingOfItself) {
    const fs::path dir = scratchDirectory("train");
    writeFile(dir / "groups.csv", threeGroups());
    writeFile(dir / "words.csv", "kind,b\nx,y\n");
    const std::vector<std::string> shape = {"--rows", "2", "--cols", "2", "--iterations", "2"};
    auto train = [&](const std::string& table, const std::string& folder) {
        std::vector<std::string> arguments = {"train", table, "--header", "--label", "kind", "-o", folder};
        arguments.insert(arguments.end(), shape.begin(), shape.end());
        return runSomtool(dir, arguments);
    };
    // A folder it made, with the folders above it: all of it goes.
    const RunResult missing = train("missing.csv", "new/deeper/run");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("missing.csv: cannot open"), std::string::npos) << missing.err;
    const RunResult words = train("words.csv", "made");
    EXPECT_EQ(words.status, 1);
    EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"groups.csv", "words.csv"}));

    // A folder that was there: the files the run wrote go, up to the step
    // that failed (quality, whose file is taken by a folder); what was there
    // and the run did not reach stays.
    fs::create_directories(dir / "old" / "quality.txt");
    writeFile(dir / "old" / "notes.txt", "mine\n");
    writeFile(dir / "old" / "hits.png", "an earlier picture");
    const RunResult late = train("groups.csv", "old");
    EXPECT_EQ(late.status, 1);
    EXPECT_NE(late.err.find("quality.txt"), std::string::npos) << late.err;
    EXPECT_EQ(listDirectory(dir / "old"), (std::vector<std::string>{"hits.png", "notes.txt", "quality.txt"}));
    EXPECT_EQ(readFile(dir / "old" / "notes.txt"), "mine\n");
    EXPECT_EQ(readFile(dir / "old" / "hits.png"), "an earlier picture");

    // And once it succeeds, the folder holds the whole run beside the notes.
    fs::remove(dir / "old" / "quality.txt");
    const RunResult sound = train("groups.csv", "old");
    ASSERT_EQ(sound.status, 0) << sound.err;
    EXPECT_EQ(listDirectory(dir / "old"),
              (std::vector<std::string>{"check.txt", "columns.csv", "components.png", "data.dat", "hits.png",
                                        "initial.map", "labels.png", "notes.txt", "param.dat", "quality.txt",
                                        "umatrix.png", "weight.even", "weight.final", "weight.odd"}));
}

}  // namespace
