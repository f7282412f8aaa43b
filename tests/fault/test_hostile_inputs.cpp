// Hostile input on every way in: standard input closed or not a file, data
// files that are directories or hold NUL bytes, lines of megabytes, numbers of
// thousands of digits, a map of a million numbers on one line. Each either
// trains exactly as defined or stops with one clear line and exit status 1.
//
// The training cases run one iteration (Beta 0) from a 1 x 1 map of zero
// weights, so that the final weights are 0.6 times the mean record:
// (m - 0) * 0.6 + 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "child_process.h"
#include "fixtures.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// A record is two header lines and one line of three numbers, so the single record "1 2 3" gives
// the weights 0.6, 1.2 and 1.8.
const Parameters oneStep{.dimension = 3, .dataInLine = 3, .lines = 1, .maxData = 100,
                         .iterations = 1, .maxMapSize = 10, .beta = 0};
const std::string zeroMap = "1 1\n0 0\n0 0 0\n";

std::string repeat(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t n = 0; n < times; ++n) text += piece;
    return text;
}

// A 1 x 1000 map of 998 components, every number on one line: 1,000,002 numbers.
std::string millionNumberLine() {
    std::string text = "1 1000";
    const std::string weights = repeat(" 0.25", 998);
    for (int j = 0; j < 1000; ++j) text += " 0 " + std::to_string(j) + weights;
    return text;
}

// The map expected from millionNumberLine after no iteration: the same weights with six decimals,
// and a line break after each node's indices and weights. The last of the 998 weights is added
// apart because a newline follows it, not a space.
std::string millionNumberMapWritten() {
    std::string text = "1 1000\n";
    const std::string weights = repeat("0.250000 ", 997) + "0.250000\n";
    for (int j = 0; j < 1000; ++j) text += "0 " + std::to_string(j) + "\n" + weights;
    return text;
}

// Where the trainer's standard input comes from: start.map, nothing at all, a directory,
// /dev/zero, or a pipe that stays open after the map's text.
enum class Input { map, closed, directory, zeros, openPipe };

// The cases are positional initializers, so a field added or moved here shifts the meaning of the
// values in the table.
struct HostileCase {
    std::string name;
    std::string parameters;  // param.dat
    std::string data;        // data.txt
    std::string map;         // start.map
    Input input = Input::map;
    // A case that gives {} runs without arguments; this default holds only when the field is left
    // out.
    std::vector<std::string> arguments = {"data.txt"};
    std::string finalMap;  // weight.final of a run that trains; empty when the run must stop
    std::string message;   // a part of the one line of a run that stops
    // Called after the case's files are written and just before the run, for what writeFile does
    // not make, such as a directory.
    std::function<void(const fs::path&)> prepare = nullptr;
};

TEST(HostileInputs, TrainExactlyOrStopWithOneLine) {
    const std::string param = parameterFileText(oneStep);
    // 998 components and 1000 columns fit millionNumberLine. With zero iterations the weights read
    // are the weights written, so the case tests reading and writing alone.
    Parameters wideMap{.dimension = 998, .dataInLine = 998, .lines = 0, .maxData = 10,
                       .iterations = 0, .maxMapSize = 1000, .beta = 0};
    Parameters noIteration = oneStep;
    noIteration.iterations = 0;
    // The same values as oneStep, but the first label is 6 * 700000 = 4,200,000 characters long.
    // The NUL after the first 3 hides the 9 behind it, and the s suffix keeps the text beyond that
    // NUL in the string.
    const std::string megabyteLabelParameters =
        repeat("label ", 700000) + "\n3\nb\n3\x00 9\nc\n1\nd\n100\ne\n1\nf\n10\ng\n0\n"s;
    // Texts with a NUL inside need the s suffix, since a plain literal would be cut there on
    // becoming a std::string. A NUL ends a data line: "1 2\0 3" gives 1, 2 and a third component
    // that counts as 0, hence 0.6, 1.2 and 0. The 5 behind 3000 zeros after "-0." is too small for
    // a double and becomes a zero, whose sign the + 0 of the formula removes, so 0.000000 is
    // expected and not -0.000000. A 1 with 400 zeros becomes infinity, and 0.6 times that is still
    // inf.
    const std::vector<HostileCase> cases = {
        {"standard input closed", param, "h\nh\n1 2 3\n", "", Input::closed, {"data.txt"}, "",
         "standard input: cannot read the map"},
        {"standard input a directory", param, "h\nh\n1 2 3\n", "", Input::directory, {"data.txt"}, "",
         "standard input: cannot read the map: Is a directory"},
        {"standard input endless zero bytes", param, "h\nh\n1 2 3\n", "", Input::zeros, {"data.txt"}, "",
         "standard input: line 1: expected the number of rows, found a NUL byte"},
        {"map on a pipe left open, more text after it", param, "h\nh\n1 2 3\n", zeroMap + "more\n",
         Input::openPipe, {"data.txt"}, "1 1\n0 0\n0.600000 1.200000 1.800000\n", ""},
        {"data file a directory", param, "", zeroMap, Input::map, {"data.txt", "folder"}, "",
         "folder: is a directory", [](const fs::path& d) { fs::create_directory(d / "folder"); }},
        {"param.dat a directory", "", "", zeroMap, Input::map, {}, "", "param.dat: cannot read: Is a directory",
         [](const fs::path& d) { fs::create_directory(d / "param.dat"); }},
        {"NUL byte ends a data line", param, "h\nh\n1 2\0 3\n"s, zeroMap, Input::map, {"data.txt"},
         "1 1\n0 0\n0.600000 1.200000 0.000000\n", ""},
        {"NUL byte in a header line", param, "h\0x\nh\n1 2 3\n"s, zeroMap, Input::map, {"data.txt"},
         "1 1\n0 0\n0.600000 1.200000 1.800000\n", ""},
        {"lines of megabytes", param,
         repeat("header ", 800000) + "\nh\n" + repeat(" ", 3000000) + "1" + repeat("\t", 2000000) + "2 3" +
             repeat(" ", 1000000) + "\n",
         zeroMap, Input::map, {"data.txt"}, "1 1\n0 0\n0.600000 1.200000 1.800000\n", ""},
        {"param.dat label of megabytes, NUL after a value",
         megabyteLabelParameters, "h\nh\n1 2 3\n", zeroMap,
         Input::map, {"data.txt"}, "1 1\n0 0\n0.600000 1.200000 1.800000\n", ""},
        {"numbers of thousands of digits", param,
         "h\nh\n" + repeat("0", 3000) + "1 1.5" + repeat("0", 3000) + " -0." + repeat("0", 3000) + "5\n", zeroMap,
         Input::map, {"data.txt"}, "1 1\n0 0\n0.600000 0.900000 0.000000\n", ""},
        {"integer part beyond the doubles", param, "h\nh\n1" + repeat("0", 400) + " 2 3\n", zeroMap, Input::map,
         {"data.txt"}, "1 1\n0 0\ninf 1.200000 1.800000\n", ""},
        {"map weights of thousands of digits", parameterFileText(noIteration), "",
         "1 1\n0 0\n0." + repeat("0", 3000) + "1 1" + repeat("0", 5000) + " 7." + repeat("0", 4000) + "\n",
         Input::map, {}, "1 1\n0 0\n0.000000 inf 7.000000\n", ""},
        {"map size of thousands of digits", param, "", "1" + repeat("0", 3000) + " 1\n", Input::map, {}, "",
         "standard input: line 1: the number of rows is outside the 32-bit integer range"},
        {"NUL byte in the map", param, "", "1 1\n0 0\n0.5\0 0.25 1\n"s, Input::map, {}, "",
         "standard input: line 3: expected weight 1 of node (0, 0), found a NUL byte"},
        {"last weight only the front of a number", param, "", "1 1\n0 0\n0 0 0x\n", Input::map, {}, "",
         "standard input: line 3: expected weight 2 of node (0, 0), found \"0x\", which is not a number"},
        {"last weight the front of infinity", param, "", "1 1\n0 0\n0 0 infinit", Input::map, {}, "",
         "standard input: line 3: expected weight 2 of node (0, 0), found \"infinit\", which is not a number"},
        {"a million numbers on one line", parameterFileText(wideMap), "", millionNumberLine(), Input::map, {},
         millionNumberMapWritten(), ""},
    };
    for (const HostileCase& c : cases) {
        const fs::path directory = scratchDirectory("hostile");
        // Empty parameters leave the name param.dat free, so that prepare can make a directory of
        // it.
        if (!c.parameters.empty()) writeFile(directory / "param.dat", c.parameters);
        writeFile(directory / "data.txt", c.data);
        writeFile(directory / "start.map", c.map);
        if (c.prepare) c.prepare(directory);
        ChildSetup setup;
        setup.directory = directory;
        setup.arguments = c.arguments;
        // The closed and openPipe cases also get start.map here; the lines below then choose
        // another kind of input for them.
        setup.inputPath = c.input == Input::directory ? "." : c.input == Input::zeros ? "/dev/zero" : "start.map";
        // A reader that wanted the whole of an endless input would take all
        // memory; the limit turns that fault into a failed case.
        if (c.input == Input::zeros && !addressSanitizerBuild && !threadSanitizerBuild)
            setup.addressSpaceLimit = 4LL << 30;
        if (c.input == Input::closed) setup.input = ChildSetup::Input::closed;
        if (c.input == Input::openPipe) {
            setup.input = ChildSetup::Input::openPipe;
            setup.pipeText = c.map;
        }
        const ChildResult run = runTrainerChild(setup);
        EXPECT_EQ(run.out, "") << c.name;
        if (!c.finalMap.empty()) {
            EXPECT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
            EXPECT_EQ(run.err, "") << c.name;
            // Compared inside EXPECT_TRUE so that a mismatch in the million-number case does not
            // print megabytes of text.
            EXPECT_TRUE(readFile(directory / "weight.final") == c.finalMap) << c.name;
        } else {
            EXPECT_EQ(run.exitStatus, 1) << c.name << ": " << run.err;
            // rfind from position 0 can match only at the start, so this checks the prefix; the
            // next two checks demand the case's own text and exactly one newline.
            EXPECT_EQ(run.err.rfind("somtrain: ", 0), 0u) << c.name << ": " << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
            // A run that stops on its input must leave no map file behind, not even an empty one.
            EXPECT_EQ(weightFileNames(directory), std::vector<std::string>{}) << c.name;
        }
        fs::remove_all(directory);
    }
}

}  // namespace
