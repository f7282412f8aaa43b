// Training maps of every kind (hexagonal and toroidal grids; the box, the
// bubble and the gaussian; the steps and the linear schedule; the falling
// rate and the mean): small cases worked by hand, and the engine's spread
// and update against the reference loops over many seeded cases, bit for
// bit, on every instruction set and any number of threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_cases.h"
#include "fixtures.h"
#include "kind_spread.h"
#include "map_kind.h"
#include "map_store.h"
#include "parameters.h"
#include "run_error.h"
#include "training.h"

namespace {

// Every test leaves the process's kinds plain again.
class KindTest : public ::testing::Test {
protected:
    void TearDown() override {
        useMapTopology({});
        useTrainingKind({});
    }
};

void useKind(GridShape grid, bool toroidal, Neighbourhood neighbourhood, RadiusSchedule schedule = RadiusSchedule::steps,
             double startRadius = 0, double endRadius = 0, LearningRate rate = LearningRate::falling) {
    useMapTopology({grid, toroidal});
    useTrainingKind({neighbourhood, schedule, startRadius, endRadius, rate});
}

// A map of one component whose node n has the weight 10 (n + 1), and one
// record per entry of `winners`, equal to that node's weight (so won by it).
void tenTimesMap(int rows, int columns, const std::vector<int>& winners, int beta) {
    setParameters({.dimension = 1, .dataInLine = 1, .iterations = 2, .maxMapSize = 100, .beta = beta});
    std::vector<double> weights;
    for (int n = 0; n < rows * columns; ++n) weights.push_back(10.0 * (n + 1));
    setMap(rows, columns, weights);
    std::vector<std::vector<double>> records;
    for (int w : winners) records.push_back({10.0 * (w + 1)});
    setRecords(records);
}

// The nodes whose neighbourhood sum is not zero.
std::vector<int> reached() {
    std::vector<int> nodes;
    for (long long n = 0; n < mapNodeCount(); ++n)
        if (dw[0][0][n] != 0.0) nodes.push_back(static_cast<int>(n));
    return nodes;
}

// Which nodes one record reaches, by the engine and by the reference loops.
TEST_F(KindTest, OneRecordReachesTheNeighboursOfItsWinner) {
    // A 2 x 3 hexagonal grid: row 1 lies half a node to the right, so node 1
    // = (0, 1) has at distance 1 the nodes 0 and 2 of its row and 3 and 4
    // below (centres 0.5 to either side); node 5 is sqrt(3) away. Node 0's
    // neighbours are 1 and 3; wrapped, also 2 (one column across the seam)
    // and 5 (half a node left of it across the seam), but not 4 (1.5 across
    // either way). A toroidal 4 x 5 rectangular box of 1 around a corner
    // takes the rows and columns on the other side.
    const struct {
        const char* name;
        int rows, columns;
        GridShape grid;
        bool toroidal;
        Neighbourhood neighbourhood;
        int winner, beta;
        std::vector<int> expected;
    } cases[] = {
        {"hexagonal bubble, middle of the top row", 2, 3, GridShape::hexagonal, false, Neighbourhood::bubble, 1, 1,
         {0, 1, 2, 3, 4}},
        {"hexagonal bubble, corner", 2, 3, GridShape::hexagonal, false, Neighbourhood::bubble, 0, 1, {0, 1, 3}},
        {"hexagonal box is its bubble", 2, 3, GridShape::hexagonal, false, Neighbourhood::box, 1, 1, {0, 1, 2, 3, 4}},
        {"hexagonal bubble, odd row's first node", 2, 3, GridShape::hexagonal, false, Neighbourhood::bubble, 3, 1,
         {0, 1, 3, 4}},
        {"toroidal hexagonal bubble, corner", 2, 3, GridShape::hexagonal, true, Neighbourhood::bubble, 0, 1,
         {0, 1, 2, 3, 5}},
        {"toroidal box, top left corner", 4, 5, GridShape::rectangular, true, Neighbourhood::box, 0, 1,
         {0, 1, 4, 5, 6, 9, 15, 16, 19}},
        {"toroidal box, bottom right corner", 4, 5, GridShape::rectangular, true, Neighbourhood::box, 19, 1,
         {0, 3, 4, 10, 13, 14, 15, 18, 19}},
        {"toroidal bubble, top right corner", 4, 5, GridShape::rectangular, true, Neighbourhood::bubble, 4, 1,
         {0, 3, 4, 5, 8, 9, 15, 18, 19}},
        {"toroidal box, left edge", 4, 5, GridShape::rectangular, true, Neighbourhood::box, 10, 1,
         {5, 6, 9, 10, 11, 14, 15, 16, 19}},
        {"radius 0 is the node alone", 4, 5, GridShape::rectangular, true, Neighbourhood::bubble, 7, 0, {7}},
    };
    for (const auto& c : cases) {
        for (bool reference : {false, true}) {
            const std::string where = std::string(c.name) + (reference ? ", reference" : ", engine");
            tenTimesMap(c.rows, c.columns, {c.winner}, c.beta);
            useKind(c.grid, c.toroidal, c.neighbourhood);
            if (reference)
                referenceCalculateChange(0);
            else
                calculateChange(0);
            EXPECT_EQ(reached(), c.expected) << where;
            for (int n : c.expected) {
                EXPECT_EQ(dw[0][0][n], 10.0 * (c.winner + 1)) << where << ", node " << n;
                EXPECT_EQ(cw[0][0][n], 1) << where << ", node " << n;
            }
        }
    }
}

// A toroidal map's sums go over the sources in ascending node order, not
// outwards from the target: on a toroidal 1 x 4 map with a box of 1, node
// 0's sources are 0, 1 and 3. With 1e16, 1 and -1e16 won by them, in that
// order 1e16 + 1 rounds to 1e16 (the doubles there are 2 apart), and the sum
// is 0; from node 3 onwards it would be (-1e16 + 1e16) + 1 = 1.
TEST_F(KindTest, WrappedSumsGoInNodeOrder) {
    setParameters({.dimension = 1, .dataInLine = 1, .iterations = 2, .maxMapSize = 100, .beta = 1});
    setMap(1, 4, {1e16, 1.0, 500.0, -1e16});
    setRecords({{1e16}, {1.0}, {-1e16}});
    for (Neighbourhood neighbourhood : {Neighbourhood::box, Neighbourhood::bubble}) {
        useKind(GridShape::rectangular, true, neighbourhood);
        calculateChange(0);
        EXPECT_EQ(bitsOf(dw[0][0][0]), bitsOf(0.0)) << neighbourhoodName(neighbourhood);
        EXPECT_EQ(cw[0][0][0], 3);
        referenceCalculateChange(0);
        EXPECT_EQ(bitsOf(dw[0][0][0]), bitsOf(0.0)) << neighbourhoodName(neighbourhood) << ", reference";
    }
}

// The gaussian at r = 1 on a 1 x 3 map, one record 2.0 at the left end:
// node 1 lies at d = r and takes the weight exp(-1/2) = 0.60653..., node 2
// at d = 2 r, exp(-2) = 0.13533...; the record's node keeps weight 1. The
// row factor of the one row is exp(0) = 1, so the products are exact. On a
// hexagonal grid node (1, 0) lies at d = 1 from (0, 0), half a node across
// and a row of sqrt(3)/2 down: exp(-3/8) exp(-1/8), exp(-1/2) but for
// rounding.
TEST_F(KindTest, GaussianWeightAtTheRadius) {
    for (GridShape grid : {GridShape::rectangular, GridShape::hexagonal}) {
        for (bool reference : {false, true}) {
            const std::string where = std::string(gridName(grid)) + (reference ? ", reference" : ", engine");
            setParameters({.dimension = 1, .dataInLine = 1, .iterations = 2, .maxMapSize = 100, .beta = 1});
            setMap(1, 3, {0.0, 10.0, 20.0});
            setRecords({{2.0}});
            useKind(grid, false, Neighbourhood::gaussian);
            if (reference)
                referenceCalculateChange(0);
            else
                calculateChange(0);
            const std::vector<double>& weights = weightedCounts();
            ASSERT_EQ(weights.size(), 3u) << where;
            EXPECT_EQ(weights[0], 1.0) << where;
            EXPECT_EQ(weights[1], std::exp(-0.5)) << where;
            EXPECT_NEAR(weights[1], 0.6065306597126334, 1e-16) << where;
            EXPECT_EQ(weights[2], std::exp(-2.0)) << where;
            EXPECT_NEAR(weights[2], 0.1353352832366127, 1e-16) << where;
            EXPECT_EQ(dw[0][0][0], 2.0) << where;
            EXPECT_EQ(dw[0][0][1], 2.0 * std::exp(-0.5)) << where;
            EXPECT_EQ(dw[0][0][2], 2.0 * std::exp(-2.0)) << where;
            // The falling rate at t = 0, 0.6: node 1 moves from 10 to the
            // mean 2.0 by 0.6 of the way.
            changeWeight(0);
            EXPECT_EQ(ww[0][0][0], (2.0 - 0.0) * 0.6 + 0.0) << where;
            EXPECT_NEAR(ww[0][0][1], 10.0 - 0.6 * 8.0, 1e-12) << where;
        }
    }
    setParameters({.dimension = 1, .dataInLine = 1, .iterations = 2, .maxMapSize = 100, .beta = 1});
    setMap(2, 2, {0.0, 10.0, 20.0, 30.0});
    setRecords({{0.0}});
    useKind(GridShape::hexagonal, false, Neighbourhood::gaussian);
    calculateChange(0);
    EXPECT_EQ(weightedCounts()[2], std::exp(-3.0 / 8.0) * std::exp(-1.0 / 8.0));
    EXPECT_NEAR(weightedCounts()[2], std::exp(-0.5), 1e-15);
    // Node 3 = (1, 1): 1.5 across, sqrt(3)/2 down, d^2 = 3: exp(-3/2).
    EXPECT_NEAR(weightedCounts()[3], std::exp(-1.5), 1e-15);
}

// The linear schedule from 4.5 to 0.5 over five iterations: q = t / 4, so
// 4.5, 3.5, 2.5, 1.5, 0.5 (all exact), the box's steps 4, 3, 2, 1, 0. From 2
// to -2 over three: 2, 0, and -2 counted as 0. From 0 to 8 over five: 0, 2,
// 4, 6, 8. One iteration: the start.
// Steps: Beta - t, not below 0.
TEST_F(KindTest, RadiusOfEachSchedule) {
    const struct {
        RadiusSchedule schedule;
        double start, end;
        int iterations, beta;
        std::vector<double> radii;
        std::vector<int> steps;
    } cases[] = {
        {RadiusSchedule::linear, 4.5, 0.5, 5, 9, {4.5, 3.5, 2.5, 1.5, 0.5}, {4, 3, 2, 1, 0}},
        {RadiusSchedule::linear, 2.0, -2.0, 3, 9, {2.0, 0.0, 0.0}, {2, 0, 0}},
        {RadiusSchedule::linear, 0.0, 8.0, 5, 9, {0.0, 2.0, 4.0, 6.0, 8.0}, {0, 2, 4, 6, 8}},
        {RadiusSchedule::linear, 7.25, 1.0, 1, 9, {7.25}, {7}},
        {RadiusSchedule::steps, 7.25, 1.0, 4, 2, {2.0, 1.0, 0.0, 0.0}, {2, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        setParameters({.iterations = c.iterations, .beta = c.beta});
        useTrainingKind({Neighbourhood::gaussian, c.schedule, c.start, c.end, LearningRate::falling});
        for (int t = 0; t < c.iterations; ++t) {
            EXPECT_EQ(neighbourhoodRadius(t), c.radii[static_cast<std::size_t>(t)]) << "t = " << t;
            EXPECT_EQ(boxRadius(t), c.steps[static_cast<std::size_t>(t)]) << "t = " << t;
        }
    }
    // The last iteration ends on the end radius though the difference rounds.
    setParameters({.iterations = 11, .beta = 0});
    useTrainingKind({Neighbourhood::bubble, RadiusSchedule::linear, 0.1, 0.7, LearningRate::falling});
    EXPECT_EQ(neighbourhoodRadius(0), 0.1);
    EXPECT_EQ(neighbourhoodRadius(10), 0.1 + (0.7 - 0.1));
    EXPECT_NEAR(neighbourhoodRadius(10), 0.7, 1e-15);
}

// The rate `mean` puts every node on its neighbourhood's mean: on a 1 x 3
// map with records 1 and 2 at node 0, 9 at node 1, 21 at node 2, the bubble
// of 1 gives node 0 (3 + 9) / 3 = 4, node 1 33 / 4 = 8.25, node 2
// (9 + 21) / 2 = 15; wrapped, every node sees all three: 8.25. A gaussian of
// radius 0 is each node's own mean: 1.5, 9, 21.
TEST_F(KindTest, RateMeanGivesTheNeighbourhoodMean) {
    const struct {
        GridShape grid;
        bool toroidal;
        Neighbourhood neighbourhood;
        int beta;
        std::vector<double> expected;
    } cases[] = {
        {GridShape::rectangular, false, Neighbourhood::bubble, 1, {4.0, 8.25, 15.0}},
        {GridShape::hexagonal, false, Neighbourhood::bubble, 1, {4.0, 8.25, 15.0}},
        {GridShape::rectangular, true, Neighbourhood::box, 1, {8.25, 8.25, 8.25}},
        {GridShape::rectangular, true, Neighbourhood::bubble, 1, {8.25, 8.25, 8.25}},
        {GridShape::rectangular, false, Neighbourhood::gaussian, 0, {1.5, 9.0, 21.0}},
    };
    for (const auto& c : cases) {
        for (bool reference : {false, true}) {
            const std::string where = std::string(gridName(c.grid)) + (c.toroidal ? " toroidal " : " ") +
                                      std::string(neighbourhoodName(c.neighbourhood)) +
                                      (reference ? ", reference" : ", engine");
            setParameters({.dimension = 1, .dataInLine = 1, .iterations = 2, .maxMapSize = 100, .beta = c.beta});
            setMap(1, 3, {0.0, 10.0, 20.0});
            setRecords({{1.0}, {2.0}, {9.0}, {21.0}});
            useKind(c.grid, c.toroidal, c.neighbourhood, RadiusSchedule::steps, 0, 0, LearningRate::mean);
            if (reference)
                referenceCalculateChange(0);
            else
                calculateChange(0);
            changeWeight(0);
            for (int n = 0; n < 3; ++n) EXPECT_EQ(ww[0][0][n], c.expected[static_cast<std::size_t>(n)]) << where;
        }
    }
    // A gaussian so narrow that 8 r^2 rounds to 0.0 is each node alone, as
    // at radius 0 (not 0 / 0 at the node itself).
    for (bool reference : {false, true}) {
        setParameters({.dimension = 1, .dataInLine = 1, .iterations = 2, .maxMapSize = 100, .beta = 3});
        setMap(1, 3, {0.0, 10.0, 20.0});
        setRecords({{1.0}, {2.0}, {9.0}, {21.0}});
        useKind(GridShape::hexagonal, false, Neighbourhood::gaussian, RadiusSchedule::linear, 1e-170, 1e-170,
                LearningRate::mean);
        if (reference)
            referenceCalculateChange(0);
        else
            calculateChange(0);
        changeWeight(0);
        EXPECT_EQ(ww[0][0][0], 1.5) << (reference ? "reference" : "engine");
        EXPECT_EQ(ww[0][0][1], 9.0) << (reference ? "reference" : "engine");
        EXPECT_EQ(ww[0][0][2], 21.0) << (reference ? "reference" : "engine");
    }
    // A node that no neighbourhood reaches keeps its weights.
    setParameters({.dimension = 1, .dataInLine = 1, .iterations = 2, .maxMapSize = 100, .beta = 0});
    setMap(1, 3, {0.0, 10.0, 20.0});
    setRecords({{1.0}});
    useKind(GridShape::hexagonal, false, Neighbourhood::bubble, RadiusSchedule::steps, 0, 0, LearningRate::mean);
    calculateChange(0);
    changeWeight(0);
    EXPECT_EQ(ww[0][0][0], 1.0);
    EXPECT_EQ(ww[0][0][1], 10.0);
    EXPECT_EQ(ww[0][0][2], 20.0);
}

TEST_F(KindTest, ToroidalHexagonalMapNeedsAnEvenNumberOfRows) {
    tenTimesMap(3, 4, {0}, 1);
    useKind(GridShape::hexagonal, true, Neighbourhood::bubble);
    for (bool reference : {false, true}) {
        try {
            if (reference)
                referenceCalculateChange(0);
            else
                calculateChange(0);
            ADD_FAILURE() << "a toroidal hexagonal map of 3 rows trained";
        } catch (const RunError& error) {
            EXPECT_EQ(error.kind(), ErrorKind::input);
            EXPECT_STREQ(error.what(), "a toroidal hexagonal map needs an even number of rows, and this one has 3");
        }
    }
    // Flat, or with 4 rows, it trains.
    useKind(GridShape::hexagonal, false, Neighbourhood::bubble);
    EXPECT_NO_THROW(calculateChange(0));
    tenTimesMap(4, 4, {0}, 1);
    useKind(GridShape::hexagonal, true, Neighbourhood::bubble);
    EXPECT_NO_THROW(calculateChange(0));
}

// ---------------------------------------------------------------------------
// The engine against the reference loops

template <typename T>
std::vector<T> copyOf(T*** array) {
    const std::size_t n = static_cast<std::size_t>(mapNodeCount()) * static_cast<std::size_t>(DIMENSION);
    if (n == 0) return {};
    return std::vector<T>(array[0][0], array[0][0] + n);
}

template <typename T>
long long firstDifference(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) return static_cast<long long>(i);
    return -1;
}

struct Schedule {
    const char* name;
    RadiusSchedule schedule;
    double start, end;
};

// The steps of each case's Beta; a linear fall through fractions; one from
// beyond any map to below 0; radius 0 throughout.
const Schedule schedules[] = {
    {"steps", RadiusSchedule::steps, 0, 0},
    {"linear 2.7 to 0.3", RadiusSchedule::linear, 2.7, 0.3},
    {"linear 90 to -1", RadiusSchedule::linear, 90.0, -1.0},
    {"linear 0", RadiusSchedule::linear, 0.0, 0.0},
};

std::vector<EngineCase> kindCases() {
    std::vector<EngineCase> cases = engineCases();
    const std::vector<double> wide = {-3.25, -1.0, -0.0, 0.0, 0.125, 0.3, 1.0, 7.5, 1e10, -2e-300};
    // Odd and even sizes on both sides, lines both ways, a map the
    // gaussian's factors underflow across (38.6 r at r = 0.3: 12 columns).
    cases.push_back({"odd sizes", 5, 9, 3, 3, 3, {150}, wide, wide});
    cases.push_back({"even rows", 6, 7, 2, 2, 3, {120}, wide, wide});
    cases.push_back({"one row, even", 1, 16, 4, 3, 3, {60}, wide, wide});
    cases.push_back({"one column, even", 16, 1, 4, 3, 3, {60}, wide, wide});
    cases.push_back({"wide enough to cut", 2, 40, 3, 1, 3, {200}, wide, wide});
    cases.push_back({"sparse", 8, 10, 5, 2, 3, {9}, wide, wide});
    return cases;
}

class KindIterations : public OnEveryPath {
protected:
    void TearDown() override {
        useMapTopology({});
        useTrainingKind({});
        OnEveryPath::TearDown();
    }
};
INSTANTIATE_ON_EVERY_PATH(KindIterations);

// Every kind on `grid`, every case, the engine on 1, 2 and many threads
// against the reference loops (on one thread: they give the same bits on
// any number, and many threads would only make them slow): each iteration
// from the same weights, every array the same bits. (A toroidal hexagonal
// map of odd rows is refused; ToroidalHexagonalMapNeedsAnEvenNumberOfRows.)
void checkKindsOnGrid(GridShape grid, bool toroidal) {
    const std::vector<EngineCase> cases = kindCases();
    for (Neighbourhood neighbourhood : {Neighbourhood::box, Neighbourhood::bubble, Neighbourhood::gaussian}) {
        for (const Schedule& schedule : schedules) {
            for (LearningRate rate : {LearningRate::falling, LearningRate::mean}) {
                for (std::size_t ci = 0; ci < cases.size(); ++ci) {
                    const EngineCase& c = cases[ci];
                    if (grid == GridShape::hexagonal && toroidal && c.rows % 2 != 0) continue;
                    const int threads = ci % 3 == 0 ? 1 : ci % 3 == 1 ? 2 : 2 * c.rows + 3;
                    CaseTrainingSet set;
                    buildCase(c, set, static_cast<unsigned>(ci * 7 + 1));
                    omp_set_num_threads(threads);
                    useMapTopology({grid, toroidal});
                    useTrainingKind({neighbourhood, schedule.schedule, schedule.start, schedule.end, rate});
                    for (int t = 0; t < c.iterations; ++t) {
                        const std::string where =
                            c.name + ", " + std::string(gridName(grid)) + (toroidal ? " toroidal" : "") + ", " +
                            std::string(neighbourhoodName(neighbourhood)) + ", " + schedule.name + ", rate " +
                            (rate == LearningRate::mean ? "mean" : "falling") + ", " +
                            std::to_string(threads) + " threads, iteration " + std::to_string(t);
                        const std::vector<double> start = copyOf(ww);
                        omp_set_num_threads(1);
                        referenceCalculateChange(t);
                        changeWeight(t);
                        omp_set_num_threads(threads);
                        const std::vector<double> expectedWw = copyOf(ww), expectedDw = copyOf(dw),
                                                  expectedDd = copyOf(dd),
                                                  expectedWeights = weightedCounts();
                        const std::vector<int> expectedCw = copyOf(cw), expectedCc = copyOf(cc);
                        if (!start.empty()) std::memcpy(ww[0][0], start.data(), start.size() * sizeof(double));
                        calculateChange(t);
                        changeWeight(t);
                        ASSERT_EQ(firstDifference(copyOf(dd), expectedDd), -1) << "dd: " << where;
                        ASSERT_EQ(firstDifference(copyOf(cc), expectedCc), -1) << "cc: " << where;
                        ASSERT_EQ(firstDifference(copyOf(dw), expectedDw), -1) << "dw: " << where;
                        ASSERT_EQ(firstDifference(copyOf(cw), expectedCw), -1) << "cw: " << where;
                        if (neighbourhood == Neighbourhood::gaussian && DIMENSION > 0) {
                            ASSERT_EQ(firstDifference(weightedCounts(), expectedWeights), -1)
                                << "weighted counts: " << where;
                        }
                        ASSERT_EQ(firstDifference(copyOf(ww), expectedWw), -1) << "ww: " << where;
                    }
                }
            }
        }
    }
}

TEST_P(KindIterations, RectangularSameBitsAsTheReferenceLoops) { checkKindsOnGrid(GridShape::rectangular, false); }
TEST_P(KindIterations, ToroidalSameBitsAsTheReferenceLoops) { checkKindsOnGrid(GridShape::rectangular, true); }
TEST_P(KindIterations, HexagonalSameBitsAsTheReferenceLoops) { checkKindsOnGrid(GridShape::hexagonal, false); }
TEST_P(KindIterations, ToroidalHexagonalSameBitsAsTheReferenceLoops) { checkKindsOnGrid(GridShape::hexagonal, true); }

// On the trainer's own grid the box and the bubble are the defined box: a
// linear schedule from Beta down by one per iteration (Beta - t, exact over
// the cases' 2 to 4 iterations: (N - 1) * fl(t / (N - 1)) rounds to t)
// trains as the defined trainer does, by the engine and by the kind's
// reference loops, against the defined reference.
TEST_P(KindIterations, PlainGridTrainsAsTheDefinedTrainer) {
    const std::vector<EngineCase> cases = engineCases();
    for (Neighbourhood neighbourhood : {Neighbourhood::box, Neighbourhood::bubble}) {
        for (const EngineCase& c : cases) {
            for (int threads : {1, 3}) {
                CaseTrainingSet set;
                buildCase(c, set, static_cast<unsigned>(threads));
                omp_set_num_threads(threads);
                for (int t = 0; t < c.iterations; ++t) {
                    const std::string where = c.name + ", " + std::string(neighbourhoodName(neighbourhood)) + ", " +
                                              std::to_string(threads) + " threads, iteration " + std::to_string(t);
                    const std::vector<double> start = copyOf(ww);
                    useTrainingKind({});
                    referenceCalculateChange(t);
                    changeWeight(t);
                    const std::vector<double> expectedWw = copyOf(ww), expectedDw = copyOf(dw);
                    const std::vector<int> expectedCw = copyOf(cw);
                    const double last = static_cast<double>(c.beta) - (c.iterations - 1);
                    useTrainingKind({neighbourhood, RadiusSchedule::linear, static_cast<double>(c.beta), last,
                                     LearningRate::falling});
                    for (bool reference : {true, false}) {
                        if (!start.empty()) std::memcpy(ww[0][0], start.data(), start.size() * sizeof(double));
                        if (reference)
                            referenceCalculateChange(t);
                        else
                            calculateChange(t);
                        changeWeight(t);
                        const std::string by = where + (reference ? ", kind's reference" : ", engine");
                        ASSERT_EQ(firstDifference(copyOf(dw), expectedDw), -1) << "dw: " << by;
                        ASSERT_EQ(firstDifference(copyOf(cw), expectedCw), -1) << "cw: " << by;
                        ASSERT_EQ(firstDifference(copyOf(ww), expectedWw), -1) << "ww: " << by;
                    }
                }
            }
        }
    }
}

}  // namespace
