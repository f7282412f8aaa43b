// somtool with maps of other kinds: the options of init and train, the
// topology in the files they write, the measures of a hexagonal map worked
// by hand, and the errors of options that name no kind or contradict the map.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "somtool_harness.h"

namespace fs = std::filesystem;

namespace {

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

TEST(SomtoolMapKinds, InitWritesTheTopologyAfterTheSizes) {
    const fs::path dir = scratchDirectory("kinds-init");
    writeFile(dir / "param.dat", parameterText(2, 2, 1, 100, 1, 10, 0));
    writeFile(dir / "d.dat", "\n\n0 5\n\n\n1 -5\n\n\n0.5 0\n");
    const RunResult plain = runSomtool(dir, {"init", "--rows", "4", "--cols", "3", "d.dat"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(firstLine(plain.out), "4 3\n");
    const struct {
        std::vector<std::string> options;
        std::string sizeLine;
    } cases[] = {
        {{"--topo", "rectangular"}, "4 3\n"},
        {{"--topo", "hexagonal"}, "4 3 hexagonal\n"},
        {{"--toroidal"}, "4 3 rectangular toroidal\n"},
        {{"--topo=hexagonal", "--toroidal"}, "4 3 hexagonal toroidal\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"init", "--rows", "4", "--cols", "3", "d.dat"};
        arguments.insert(arguments.begin() + 1, c.options.begin(), c.options.end());
        const RunResult run = runSomtool(dir, arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        // The same weights on every grid; only the size line differs.
        EXPECT_EQ(run.out, c.sizeLine + plain.out.substr(4)) << c.sizeLine;
        // The map reads back: its words are not numbers of the map.
        writeFile(dir / "kind.map", run.out);
        const RunResult quality = runSomtool(dir, {"quality", "--map", "kind.map", "d.dat"});
        EXPECT_EQ(quality.status, 0) << c.sizeLine << quality.err;
    }
}

// The 2 x 3 hexagonal map 0 1 3 / 2 6 10 (odd row half a node to the
// right: neighbours 0: 1 3; 1: 0 2 3 4; 2: 1 4 5; 3: 0 1 4; 4: 1 2 3 5;
// 5: 2 4). Records 1.8, 0.9, 7.5, 4.4, 1.4, 2.9 win nodes 3, 1, 4, 2, 1, 2
// with second nodes 1, 0, 5, 4, 3, 3: only 2 and 3 are not neighbours
// (sqrt 3 apart). Nodes 0 and 5 win nothing.
TEST(SomtoolMapKinds, QualityOfAHexagonalMapByItsSixNeighbours) {
    const fs::path dir = scratchDirectory("kinds-quality");
    writeFile(dir / "param.dat", parameterText(1, 1, 1, 100, 1, 10, 0));
    std::string map = mapText(2, 3, 1, {0, 1, 3, 2, 6, 10});
    map.replace(map.find('\n'), 1, " hexagonal\n");
    writeFile(dir / "weight.final", map);
    writeFile(dir / "d.dat", "r\n\n1.8\nr\n\n0.9\nr\n\n7.5\nr\n\n4.4\nr\n\n1.4\nr\n\n2.9\n");
    for (const char* adjacency : {"8", "4"}) {
        const RunResult run = runSomtool(dir, {"quality", "--adjacency", adjacency, "d.dat"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\ntopographic error: 0.16666666666666666 (6 neighbours)\ndead nodes: 2 of 6\n"),
                  std::string::npos)
            << run.out;
    }
    // The U-matrix: (1 + 2) / 2, (1 + 2 + 1 + 5) / 4, (2 + 3 + 7) / 3 /
    // (2 + 1 + 4) / 3, (5 + 3 + 4 + 4) / 4, (7 + 4) / 2.
    const RunResult exported = runSomtool(dir, {"export", "--what", "umatrix", "-o", "u.csv"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(readFile(dir / "u.csv"),
              "row,col,umatrix\n0,0,1.5\n0,1,2.25\n0,2,4\n1,0,2.3333333333333335\n1,1,4\n1,2,5.5\n");
    // The same weights without the topology word: four neighbours at most.
    writeFile(dir / "weight.final", mapText(2, 3, 1, {0, 1, 3, 2, 6, 10}));
    const RunResult plain = runSomtool(dir, {"quality", "d.dat"});
    EXPECT_NE(plain.out.find("(8 neighbours)"), std::string::npos) << plain.out;
}

TEST(SomtoolMapKinds, TrainTakesTheKindAndSaysSo) {
    const fs::path dir = scratchDirectory("kinds-train");
    writeFile(dir / "t.csv", "a,b\n0,0\n1,0\n0,1\n1,1\n0.5,0.5\n0.2,0.8\n0.9,0.1\n0.4,0.3\n");
    const RunResult run = runSomtool(dir, {"train", "t.csv", "--header", "--rows", "4", "--cols", "4", "--topo",
                                           "hexagonal", "--toroidal", "--neighborhood", "gaussian", "--radius",
                                           "2,0.5", "--alpha", "1", "--iterations", "3", "-o", "run"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nmap kind: hexagonal, toroidal; neighbourhood gaussian; radius 2 to 0.5 over the run; "
                           "alpha 1\n"),
              std::string::npos)
        << run.out;
    for (const char* file : {"initial.map", "weight.final"})
        EXPECT_EQ(firstLine(readFile(dir / "run" / file)), "4 4 hexagonal toroidal\n") << file;
    EXPECT_EQ(firstLine(readFile(dir / "run" / "weight.odd")), "# 1\n");
    EXPECT_NE(readFile(dir / "run" / "quality.txt").find("(6 neighbours)"), std::string::npos);

    // The radius auto of a 1 x 3 map: its nine ordered pairs lie 0 0 0 1 1 1
    // 1 2 2 apart; h = 8 * 2/3 falls between two 1s.
    const RunResult automatic = runSomtool(
        dir, {"train", "t.csv", "--header", "--rows", "1", "--cols", "3", "--radius", "auto", "-o", "auto"});
    ASSERT_EQ(automatic.status, 0) << automatic.err;
    EXPECT_NE(automatic.out.find("\nmap kind: rectangular; neighbourhood box; radius 1 to 0 over the run; alpha "
                                 "falling\n"),
              std::string::npos)
        << automatic.out;
    EXPECT_EQ(firstLine(readFile(dir / "auto" / "weight.final")), "1 3\n");
    // The defaults name no kind.
    const RunResult plain = runSomtool(dir, {"train", "t.csv", "--header", "--rows", "2", "--cols", "2", "-o", "plain"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("map kind"), std::string::npos) << plain.out;
}

// The kind reaches the training: the same table, initial map and
// iterations give other weights on a hexagonal grid with a gaussian
// neighbourhood than on the plain map, and than the box on the same grid.
TEST(SomtoolMapKinds, KindChangesTheTraining) {
    const fs::path dir = scratchDirectory("kinds-training");
    std::string table = "a,b\n";
    for (int r = 0; r < 40; ++r) table += std::to_string(r % 7) + "," + std::to_string((r * 3) % 11) + "\n";
    writeFile(dir / "t.csv", table);
    const auto weights = [&](const std::string& folder, const std::vector<std::string>& kind) {
        std::vector<std::string> arguments = {"train", "t.csv", "--header", "--rows", "4", "--cols", "5",
                                              "--iterations", "6", "--seed", "2", "-o", folder};
        arguments.insert(arguments.end(), kind.begin(), kind.end());
        const RunResult run = runSomtool(dir, arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string text = readFile(dir / folder / "weight.final");
        return std::make_pair(firstLine(text), text.substr(text.find('\n') + 1));
    };
    const auto plain = weights("plain", {});
    const auto box = weights("box", {"--topo", "hexagonal"});
    const auto gaussian = weights("gaussian", {"--topo", "hexagonal", "--neighbourhood", "gaussian"});
    EXPECT_EQ(plain.first, "4 5\n");
    EXPECT_EQ(gaussian.first, "4 5 hexagonal\n");
    EXPECT_NE(gaussian.second, plain.second);
    EXPECT_NE(gaussian.second, box.second);
    // The initial maps are the same: only the training differs.
    const auto nodes = [](const std::string& text) { return text.substr(text.find('\n') + 1); };
    EXPECT_EQ(nodes(readFile(dir / "gaussian" / "initial.map")), nodes(readFile(dir / "plain" / "initial.map")));
}

TEST(SomtoolMapKinds, OptionsThatNameNoKind) {
    const fs::path dir = scratchDirectory("kinds-refused");
    writeFile(dir / "param.dat", parameterText(2, 2, 1, 100, 1, 10, 0));
    writeFile(dir / "d.dat", "\n\n0 5\n\n\n1 -5\n");
    writeFile(dir / "t.csv", "1,2\n3,4\n");
    // A hexagonal map written under two weights per node, read under three.
    std::string narrow = mapText(2, 2, 2, {0, 0, 1, 1, 2, 2, 3, 3});
    narrow.replace(narrow.find('\n'), 1, " hexagonal\n");
    writeFile(dir / "narrow.map", narrow);
    writeFile(dir / "three.dat", parameterText(3, 3, 1, 100, 1, 10, 0));
    const std::vector<std::string> init = {"init", "--rows", "3", "--cols", "2"};
    const std::vector<std::string> train = {"train", "t.csv", "--rows", "3", "--cols", "2", "-o", "r"};
    const auto with = [](std::vector<std::string> base, const std::vector<std::string>& more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {with(init, {"--topo", "hex", "d.dat"}), "somtool: --topo: expected one of rectangular, hexagonal, got 'hex'\n"},
        {with(init, {"--topo", "hexagonal", "--toroidal", "d.dat"}),
         "somtool: --toroidal: a toroidal hexagonal map has an even number of rows, not 3, so that its rows' "
         "shifts alternate across the seam\n"},
        {with(init, {"--toroidal=yes", "d.dat"}), "somtool: init: option --toroidal takes no value\n"},
        {with(init, {"--radius", "2", "d.dat"}), "somtool: init: unknown option --radius (see 'somtool init --help')\n"},
        {with(train, {"--neighbourhood", "cone"}),
         "somtool: --neighbourhood: expected one of box, bubble, gaussian, got 'cone'\n"},
        {with(train, {"--neighborhood", "cone"}),
         "somtool: --neighborhood: expected one of box, bubble, gaussian, got 'cone'\n"},
        {with(train, {"--radius", "2,"}), "somtool: --radius: expected auto, R0 or R0,R1 (radii of 0 or more), got '2,'\n"},
        {with(train, {"--radius", "inf"}),
         "somtool: --radius: expected auto, R0 or R0,R1 (radii of 0 or more), got 'inf'\n"},
        {with(train, {"--alpha", "0.5"}), "somtool: --alpha: expected one of falling, 1, got '0.5'\n"},
        {{"quality", "--param", "three.dat", "--map", "narrow.map", "d.dat"},
         "somtool: narrow.map: holds 18 numbers, fewer than the 22 of a 2 x 2 map of 3 weights per node "
         "(DIMENSION); was it written under another DIMENSION, or cut short?\n"},
    };
    for (const auto& c : cases) {
        const RunResult run = runSomtool(dir, c.arguments);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message);
        EXPECT_FALSE(fs::exists(dir / "r"));
    }
}

}  // namespace
