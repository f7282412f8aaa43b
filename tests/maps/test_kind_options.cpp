// The options of a map's kind: taken from the front of a program's
// arguments, read into a choice, turned into a new map's topology and a way
// of training, and checked against a map's own topology.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "maps/kind_options.h"
#include "run_error.h"

namespace {

// Runs the work and hands back the text of the RunError it throws, so that a test can compare
// whole messages. An error of another kind fails the test but still returns its text; an exception
// of another type passes through. Work that throws nothing gives "(no error)", which matches none
// of the expected messages, so a missing error shows up as a failed comparison.
std::string usageMessage(const std::function<void()>& work) {
    try {
        work();
    } catch (const RunError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::usage) << error.what();
        return error.what();
    }
    return "(no error)";
}

TEST(KindOptions, TakenFromTheFrontOfTheArguments) {
    // Values come both as the next argument and after "=", and the two forms may be mixed in one
    // command line.
    std::vector<std::string> arguments = {"--topo", "hexagonal", "--toroidal", "--neighborhood=gaussian",
                                          "--radius", "3,1", "--alpha=1", "a.dat", "--topo", "b.dat"};
    // The call edits the vector it is given: the options and their values are taken out, and what
    // remains is checked below.
    const KindOptionWords words = takeKindOptions(arguments);
    EXPECT_EQ(words.topo, "hexagonal");
    EXPECT_TRUE(words.toroidal);
    EXPECT_EQ(words.neighbourhood, "gaussian");
    // The spelling the user typed is kept beside the value, without its dashes.
    EXPECT_EQ(words.neighbourhoodSpelling, "neighborhood");
    EXPECT_EQ(words.radius, "3,1");
    EXPECT_EQ(words.alpha, "1");
    // From the first data file on, everything stays: "--topo" there is a file.
    EXPECT_EQ(arguments, (std::vector<std::string>{"a.dat", "--topo", "b.dat"}));

    // Argument lists that yield no option at all, each with what must be left in the list
    // afterwards.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> left;
    } stops[] = {
        {{"--", "--topo", "x.dat"}, {"--topo", "x.dat"}},   // "--" ends the options and goes
        {{"--help", "x.dat"}, {"--help", "x.dat"}},          // not an option of a kind: a data file
        {{"--topology", "hexagonal"}, {"--topology", "hexagonal"}},
        {{}, {}},
    };
    for (const auto& c : stops) {
        // A copy, because the table is const and the call changes its argument.
        std::vector<std::string> given = c.arguments;
        const KindOptionWords none = takeKindOptions(given);
        EXPECT_FALSE(none.topo.has_value());
        EXPECT_FALSE(none.toroidal);
        EXPECT_EQ(given, c.left);
    }
    std::vector<std::string> missing = {"a.dat"};
    // The list becomes "--radius", "a.dat", so the only file name is consumed as the radius.
    missing.insert(missing.begin(), "--radius");
    EXPECT_EQ(takeKindOptions(missing).radius, "a.dat");  // the value is the next argument, whatever it is
    std::vector<std::string> last = {"--alpha"};
    EXPECT_EQ(usageMessage([&] { takeKindOptions(last); }), "option --alpha needs a value");
    std::vector<std::string> valued = {"--toroidal=no"};
    EXPECT_EQ(usageMessage([&] { takeKindOptions(valued); }), "option --toroidal takes no value");
}

TEST(KindOptions, WordsReadIntoAChoice) {
    KindOptionWords words;
    const KindChoice defaults = parseKindOptions(words);
    EXPECT_FALSE(defaults.asksForTopology());
    EXPECT_EQ(defaults.neighbourhood, Neighbourhood::box);
    EXPECT_EQ(defaults.radius, KindChoice::Radius::steps);
    EXPECT_EQ(defaults.rate, LearningRate::falling);

    // A single radius leaves the end at 0, so "2.5" reads as 2.5 to 0. A pair may also grow, as
    // "1,3" does.
    const struct {
        std::string radius;
        KindChoice::Radius kind;
        double start, end;
    } radii[] = {
        {"auto", KindChoice::Radius::automatic, 0, 0}, {"2.5", KindChoice::Radius::given, 2.5, 0},
        {"4,1", KindChoice::Radius::given, 4, 1},      {"0,0", KindChoice::Radius::given, 0, 0},
        {"1,3", KindChoice::Radius::given, 1, 3},      {"1e1,0.5", KindChoice::Radius::given, 10, 0.5},
    };
    for (const auto& c : radii) {
        words.radius = c.radius;
        const KindChoice choice = parseKindOptions(words);
        EXPECT_EQ(choice.radius, c.kind) << c.radius;
        EXPECT_EQ(choice.startRadius, c.start) << c.radius;
        EXPECT_EQ(choice.endRadius, c.end) << c.radius;
    }
    // The C library's strtod would accept "nan", "inf" and "0x10", so a successful conversion
    // alone is not enough to pass these.
    for (const char* bad : {"", "-1", "1,", ",1", "1,2,3", "nan", "inf", "Auto", "1 ", "0x10"}) {
        words.radius = bad;
        EXPECT_EQ(usageMessage([&] { parseKindOptions(words); }),
                  "--radius: expected auto, R0 or R0,R1 (radii of 0 or more), got '" + std::string(bad) + "'");
    }
    // The last bad radius is still in the words and would throw again before the rate could be
    // checked.
    words.radius.reset();
    words.alpha = "1";
    EXPECT_EQ(parseKindOptions(words).rate, LearningRate::mean);
    words.alpha = "1.0";
    // Alpha is matched as text, so "1.0" is refused although it equals 1. The second argument
    // replaces the "--" in front of the option's name in the message.
    EXPECT_EQ(usageMessage([&] { parseKindOptions(words, ""); }), "alpha: expected one of falling, 1, got '1.0'");
}

TEST(KindOptions, TopologyOfANewMapAndOfAMapRead) {
    KindOptionWords words;
    words.topo = "hexagonal";
    words.toroidal = true;
    const KindChoice choice = parseKindOptions(words);
    EXPECT_EQ(newMapTopology(choice, 4), (MapTopology{GridShape::hexagonal, true}));
    EXPECT_EQ(usageMessage([&] { newMapTopology(choice, 5); }),
              "--toroidal: a toroidal hexagonal map has an even number of rows, not 5, so that its rows' shifts "
              "alternate across the seam");
    // Five rows are fine here: the even-row rule holds only for a map both toroidal and hexagonal.
    EXPECT_EQ(newMapTopology(parseKindOptions({}), 5), MapTopology{});

    const MapTopology flatHexagonal{GridShape::hexagonal, false}, torus{GridShape::rectangular, true};
    // A choice that asks for no topology agrees with whatever map is read.
    EXPECT_NO_THROW(requireTopologyAgrees(parseKindOptions({}), torus, "m"));
    KindOptionWords hexagonal;
    hexagonal.topo = "hexagonal";
    // Only what was asked for is compared: without --toroidal, a toroidal map is no conflict.
    EXPECT_NO_THROW(requireTopologyAgrees(parseKindOptions(hexagonal), {GridShape::hexagonal, true}, "m"));
    EXPECT_EQ(usageMessage([&] { requireTopologyAgrees(parseKindOptions(hexagonal), torus, "m"); }),
              "m: a rectangular map, but --topo asks for a hexagonal one");
    // Both shapes are hexagonal here, so the disagreement left to report is the seam.
    EXPECT_EQ(usageMessage([&] { requireTopologyAgrees(choice, flatHexagonal, "m"); }),
              "m: a flat map, but --toroidal asks for a toroidal one");
}

TEST(KindOptions, WayOfTrainingOnTheMapsGrid) {
    KindOptionWords words;
    words.neighbourhood = "bubble";
    words.radius = "auto";
    // The 2 x 3 hexagonal map's 36 ordered pairs: 6 at 0, 18 at 1, 6 at
    // sqrt 3, 4 at 2, 2 at sqrt 7; at p = 2/3, h = 23 1/3.
    const TrainingKind automatic =
        trainingKindFor(parseKindOptions(words), MapGrid{2, 3, {GridShape::hexagonal, false}});
    EXPECT_EQ(automatic.neighbourhood, Neighbourhood::bubble);
    EXPECT_EQ(automatic.schedule, RadiusSchedule::linear);
    // Sorted and counted from 0, the distances at places 6 to 23 are 1 and those from 24 on are
    // sqrt 3. Place 23 1/3 lies a third of the way between the two, about 1.244.
    EXPECT_NEAR(automatic.startRadius, 1.0 + (std::sqrt(3.0) - 1.0) / 3.0, 1e-12);
    EXPECT_EQ(automatic.endRadius, 0.0);
    words.radius = "5,2";
    const TrainingKind given = trainingKindFor(parseKindOptions(words), MapGrid{2, 3, {}});
    EXPECT_EQ(given.startRadius, 5.0);
    EXPECT_EQ(given.endRadius, 2.0);
    // No options at all must give the plain way of training, and the default topology and training
    // below an empty summary.
    EXPECT_TRUE(trainingKindFor(parseKindOptions({}), MapGrid{2, 3, {}}).isPlain());
    EXPECT_EQ(kindSummary({}, {}), "");
    // The topology printed is the first argument's: the training was built for a default grid, yet
    // the text says hexagonal and toroidal.
    EXPECT_EQ(kindSummary({GridShape::hexagonal, true}, given),
              "map kind: hexagonal, toroidal; neighbourhood bubble; radius 5 to 2 over the run; alpha falling\n");
}

}  // namespace
