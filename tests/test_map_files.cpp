// The map file: the writer's exact text, the reader on every layout, the
// round trip, and the maps the reader refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "fixtures.h"
#include "map_files.h"
#include "map_kind.h"
#include "map_store.h"
#include "parameters.h"

namespace {

std::string weightText(double v) {
    std::string s;
    appendWeightText(s, v);
    return s;
}

TEST(MapWriter, WeightsAsPercentLf) {
    // printf's "%lf" is the definition of the text.
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.5, -12.25, 0.1234567, -0.0, -0.0000001, 0.0000001, 0.0000005,
                             0.0000015, 2.5e-7, 1e300, -1.7976931348623157e308, 123456789.987654321,
                             inf, -inf, std::nan(""), -std::nan(""), 4.9e-324};
    for (double v : values) {
        char expected[512];
        std::snprintf(expected, sizeof expected, "%lf", v);
        EXPECT_EQ(weightText(v), expected) << v;
    }
    EXPECT_EQ(weightText(-0.0), "-0.000000");
    EXPECT_EQ(weightText(0.1234567), "0.123457");
}

TEST(MapWriter, OneNodeOfThreeWeights) {
    setParameters({.dimension = 3, .dataInLine = 3});
    setMap(1, 1, {0.5, -0.25, 2});
    EXPECT_EQ(formatMap(), "1 1\n0 0\n0.500000 -0.250000 2.000000\n");
}

TEST(MapWriter, SeparatorRuleLayouts) {
    setParameters({.dimension = 5, .dataInLine = 2});
    setMap(1, 2, {0.1, 0.2, 0.3, 0.4, 0.5, 1, 2, 3, 4, 5});
    EXPECT_EQ(formatMap(),
              "1 2\n0 0\n0.100000 0.200000\n0.300000 0.400000\n0.500000 0 1\n"
              "1.000000 2.000000\n3.000000 4.000000\n5.000000 ");

    setParameters({.dimension = 2, .dataInLine = 1});
    setMap(1, 2, {1, 2, 3, 4});
    EXPECT_EQ(formatMap(), "1 2\n0 0\n1.000000\n2.000000\n0 1\n3.000000\n4.000000\n");

    setParameters({.dimension = 2, .dataInLine = 5});
    setMap(2, 1, {1, 2, 3, 4});
    EXPECT_EQ(formatMap(), "2 1\n0 0\n1.000000 2.000000 1 0\n3.000000 4.000000 ");
}

TEST(MapWriter, MapOfNoNodeIsItsSizeLine) {
    setParameters({});
    setMap(0, 5, {});
    EXPECT_EQ(formatMap(), "0 5\n");
    setMap(-3, 2, {});
    EXPECT_EQ(formatMap(), "-3 2\n");
}

std::vector<double> weightsOf() {
    std::vector<double> w;
    for (long long n = 0; n < mapNodeCount() * DIMENSION; ++n) w.push_back(ww[0][0][n]);
    return w;
}

TEST(MapReader, EveryLayoutGivesTheSameWeights) {
    setParameters({.dimension = 3, .dataInLine = 2, .maxMapSize = 4});
    const std::vector<double> expected = {0.5, -1.25, 3, 4, 5e-1, -0.0};
    const std::vector<std::string> layouts = {
        "1 2\n0 0\n0.5 -1.25\n3 0 1\n4 0.5\n-0 ",       // the writer's own layout
        "1 2 0 0 0.5 -1.25 3 0 1 4 0.5 -0",               // one text line
        "1\n2\n0\n0\n0.5\n-1.25\n3\n0\n1\n4\n0.5\n-0\n",  // one number per line
        " \t1 2\r\n7 7\n+0.5 -1.25e0 3\n\n9 -9\n4 .5 -0.0 trailing words",  // coordinates ignored
    };
    for (const std::string& text : layouts) {
        readMapText(text, "map");
        EXPECT_EQ(xSizeOfMap, 1);
        EXPECT_EQ(ySizeOfMap, 2);
        const std::vector<double> got = weightsOf();
        ASSERT_EQ(got.size(), expected.size()) << text;
        for (std::size_t n = 0; n < got.size(); ++n) EXPECT_EQ(bitsOf(got[n]), bitsOf(expected[n])) << text;
    }
}

TEST(MapReader, NumbersEndWhereTheirTextStops) {
    setParameters({.dimension = 2, .maxMapSize = 1});
    readMapText("1 1 0 0 1.5.25", "map");
    EXPECT_EQ(ww[0][0][0], 1.5);
    EXPECT_EQ(ww[0][0][1], 0.25);
    readMapText("1 1 0 0 1 2garbage", "map");
    EXPECT_EQ(ww[0][0][1], 2.0);
    // Whole numbers before text that cannot go on from them.
    readMapText("1 1 0 0 -infinity infx", "map");
    EXPECT_EQ(ww[0][0][0], -HUGE_VAL);
    EXPECT_EQ(ww[0][0][1], HUGE_VAL);
    readMapText("1 1 0 0 5 0x1g", "map");
    EXPECT_EQ(ww[0][0][1], 1.0);
    readMapText("1 1 0 0 5 00x", "map");
    EXPECT_EQ(ww[0][0][1], 0.0);
    // Coordinates are read as "%d" reads them: "0.5" is 0, then .5 is a weight.
    readMapText("1 1 0 0.5 7", "map");
    EXPECT_EQ(ww[0][0][0], 0.5);
    EXPECT_EQ(ww[0][0][1], 7.0);
}

TEST(MapReader, SizeOfZeroOrBelowGivesNoNode) {
    setParameters({.dimension = 2, .maxMapSize = 3});
    readMapText("0 3", "map");
    EXPECT_EQ(mapNodeCount(), 0);
    readMapText("-2 -7 whatever follows", "map");
    EXPECT_EQ(formatMap(), "-2 -7\n");
}

TEST(MapFiles, RoundTripAtSixDigits) {
    setParameters({.dimension = 3, .dataInLine = 2, .maxMapSize = 3});
    setMap(2, 2, {0.1234567, -0.0000001, 0.0000001, 1e6 / 3, -2.5, 7, 0.3, 0.6, 0.7, -0.0, 1, 2});
    const std::string first = formatMap();
    for (int perLine : {1, 3, 7}) {
        setParameters({.dimension = 3, .dataInLine = perLine, .maxMapSize = 3});
        readMapText(first, "map");
        setParameters({.dimension = 3, .dataInLine = 2, .maxMapSize = 3});
        EXPECT_EQ(formatMap(), first) << perLine;
    }
    EXPECT_EQ(bitsOf(ww[0][0][0]), bitsOf(0.123457));
    EXPECT_EQ(bitsOf(ww[0][0][1]), bitsOf(-0.0));
    EXPECT_EQ(bitsOf(ww[0][0][2]), bitsOf(0.0));
}

TEST(MapReader, RefusedMaps) {
    setParameters({.dimension = 2, .maxMapSize = 3});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "the map is empty"},
        {" \n\t", "the map is empty"},
        {"# 4\n1 1\n0 0\n1 2\n", "checkpoint"},
        {"4 1", "4 rows, more than MaxMapSize (3)"},
        {"0 4", "4 columns, more than MaxMapSize (3)"},
        {"-1 9", "9 columns"},
        {"3", "the number of columns is missing"},
        {"x 1", "line 1: expected the number of rows, found \"x\""},
        {"99999999999 1", "outside the 32-bit integer range"},
        {"1 1\n0 4294967296 1 2", "line 2: the column number of node (0, 0) is outside"},
        {"1 1\n0 0\n1", "weight 1 of node (0, 0) is missing"},
        {"2 1\n0 0\n1 2\n1 0\nabc 2", "line 5: expected weight 0 of node (1, 0), found \"abc\""},
        {"1 1\n0 zero 1 2", "expected the column number of node (0, 0)"},
        // The front of a number that breaks off is no number, last weight or not.
        {"1 1\n0 0\n1 0x", "line 3: expected weight 1 of node (0, 0), found \"0x\", which is not a number"},
        {"1 1\n0 0\n1 -0x", "expected weight 1 of node (0, 0), found \"-0x\", which is not a number"},
        {"1 1\n0 0\n1 0xg", "expected weight 1 of node (0, 0), found \"0xg\", which is not a number"},
        {"1 1\n0 0\n1 infinit", "expected weight 1 of node (0, 0), found \"infinit\", which is not a number"},
        {"1 1\n0 0\n1 -INFIN", "expected weight 1 of node (0, 0), found \"-INFIN\", which is not a number"},
        {"1 1\n0 0\n1 1e", "expected weight 1 of node (0, 0), found \"1e\", which is not a number"},
        {"1 1\n0 0\n1 2.5E+", "expected weight 1 of node (0, 0), found \"2.5E+\", which is not a number"},
        {"1 1\n0 0\n1 0x1p", "expected weight 1 of node (0, 0), found \"0x1p\", which is not a number"},
        {"1 1\n0 0\n1e 2", "expected weight 0 of node (0, 0), found \"1e\", which is not a number"},
    };
    for (const auto& [text, message] : cases) {
        try {
            readMapText(text, "standard input");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& error) {
            const std::string what = error.what();
            EXPECT_EQ(what.rfind("standard input: ", 0), 0u) << what;
            EXPECT_NE(what.find(message), std::string::npos) << what;
        }
    }
}

// The topology travels in the size line's words; a plain map's file is the
// two sizes alone, as before there were other topologies.
TEST(MapFiles, TopologyRoundTrip) {
    setParameters({.dimension = 1, .dataInLine = 1, .maxMapSize = 4});
    const std::string nodes = "0 0\n1.000000\n0 1\n2.000000\n1 0\n3.000000\n1 1\n4.000000\n";
    const struct {
        MapTopology topology;
        std::string sizeLine;
    } cases[] = {
        {{GridShape::rectangular, false}, "2 2\n"},
        {{GridShape::hexagonal, false}, "2 2 hexagonal\n"},
        {{GridShape::rectangular, true}, "2 2 rectangular toroidal\n"},
        {{GridShape::hexagonal, true}, "2 2 hexagonal toroidal\n"},
    };
    for (const auto& c : cases) {
        setMap(2, 2, {1, 2, 3, 4}, c.topology);
        EXPECT_EQ(formatMap(), c.sizeLine + nodes) << c.sizeLine;
        std::string checkpoint;
        for (const std::string& piece : formatMapPieces(5)) checkpoint += piece;
        EXPECT_EQ(checkpoint, "# 5\n" + c.sizeLine + nodes) << c.sizeLine;
        // Read back after a map of another topology: the words set it.
        setMap(2, 2, {0, 0, 0, 0}, {GridShape::hexagonal, !c.topology.toroidal});
        readMapText(c.sizeLine + nodes, "map");
        EXPECT_EQ(mapTopology(), c.topology) << c.sizeLine;
        EXPECT_EQ(ww[1][1][0], 4.0);
        EXPECT_EQ(formatMap(), c.sizeLine + nodes) << c.sizeLine;
    }
    setMap(1, 1, {0});
}

TEST(MapReader, TopologyWordsOnTheSizeLine) {
    setParameters({.dimension = 1, .dataInLine = 1, .maxMapSize = 4});
    const struct {
        std::string sizeLine;
        MapTopology topology;
    } cases[] = {
        {"2 1 rectangular\n", {GridShape::rectangular, false}},  // the plain grid named
        {"2 1\t hexagonal\r\n", {GridShape::hexagonal, false}},
        {"2 1 toroidal\n", {GridShape::rectangular, true}},
        {"2  1 hexagonal\ttoroidal   \n", {GridShape::hexagonal, true}},
    };
    for (const auto& c : cases) {
        setMap(1, 1, {0}, {GridShape::hexagonal, true});
        readMapText(c.sizeLine + "0 0 5\n1 0 6\n", "map");
        EXPECT_EQ(mapTopology(), c.topology) << c.sizeLine;
        EXPECT_EQ(ww[1][0][0], 6.0) << c.sizeLine;
    }
    // Words on a later line, or words of no topology, are no topology words:
    // the map reader meets them where it expects a node's numbers.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"2 1\nhexagonal\n0 0 5\n1 0 6\n", "line 2: expected the row number of node (0, 0), found \"hexagonal\""},
        {"2 1 hexagon\n0 0 5\n1 0 6\n", "line 1: expected the row number of node (0, 0), found \"hexagon\""},
        {"2 1hexagonal\n0 0 5\n1 0 6\n", "line 1: expected the row number of node (0, 0), found \"hexagonal\""},
        {"2 1 toroidal hexagonal\n0 0 5\n1 0 6\n", "found \"hexagonal\""},
        {"3 1 hexagonal toroidal\n0 0 5\n1 0 6\n2 0 7\n",
         "line 1: a toroidal hexagonal map has an even number of rows, not 3"},
    };
    for (const auto& [text, message] : refused) {
        try {
            readMapText(text, "map");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
    setMap(1, 1, {0});
}

TEST(MapFiles, ReplacementLeavesNoTemporaryFile) {
    const auto directory = scratchDirectory("map-files");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    setParameters({.dimension = 1, .dataInLine = 1});
    setMap(1, 1, {2.5});
    writeFile("weight.even", "old");
    writeMapFile("weight.even", 7);
    EXPECT_EQ(readFile("weight.even"), "# 7\n1 1\n0 0\n2.500000\n");
    std::filesystem::create_directory("weight.odd");
    EXPECT_THROW(writeMapFile("weight.odd", 1), std::runtime_error);
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2);  // weight.even and the directory weight.odd
    // A linked temporary file that a killed run left is taken by the next write.
    writeFile("weight.final.new", "1 1\n0 0\n9.000000\n");
    writeMapFile("weight.final", -1);
    EXPECT_EQ(readFile("weight.final"), "1 1\n0 0\n2.500000\n");
    EXPECT_FALSE(std::filesystem::exists("weight.final.new"));
    // A new file gets the permissions that fopen would give it.
    const mode_t mask = umask(022);
    std::filesystem::remove("weight.final");
    writeMapFile("weight.final", -1);
    umask(mask);
    struct stat status {};
    ASSERT_EQ(stat("weight.final", &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    std::filesystem::current_path(previous);
}

// The files written while the caller goes on: each holds the map as it was
// when it was started, they complete in the order started, a failed one
// stops the next start (and only that), and a writer ended by
// finishMapFiles is followed by a new one for the next file.
TEST(MapFiles, FilesWrittenWhileTrainingGoesOn) {
    const auto directory = scratchDirectory("background-map-files");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    setParameters({.dimension = 1, .dataInLine = 1});
    setMap(1, 1, {2.5});
    startMapFile("weight.even", 0);
    ww[0][0][0] = 3.5;  // after the text of weight.even was made
    startMapFile("weight.odd", 1);
    finishMapFiles();
    EXPECT_EQ(readFile("weight.even"), "# 0\n1 1\n0 0\n2.500000\n");
    EXPECT_EQ(readFile("weight.odd"), "# 1\n1 1\n0 0\n3.500000\n");

    std::filesystem::create_directory("weight.bad");
    startMapFile("weight.bad", 2);  // fails on the writer
    ww[0][0][0] = 4.5;
    EXPECT_THROW(startMapFile("weight.even", 3), std::runtime_error);
    EXPECT_EQ(readFile("weight.even"), "# 0\n1 1\n0 0\n2.500000\n");  // not begun
    EXPECT_NO_THROW(finishMapFiles());  // the failure was raised once

    startMapFile("weight.even", 4);
    finishMapFiles();
    EXPECT_EQ(readFile("weight.even"), "# 4\n1 1\n0 0\n4.500000\n");
    std::filesystem::current_path(previous);
}

}  // namespace
