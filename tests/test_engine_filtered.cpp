// The filtered winner search (nodes abandoned once their partial sums pass a
// bound, records started from guesses, intervals from dot products in double
// and in float) against the direct search, on cases built to break it: near
// ties decided only by the last component, equal distances, subnormal and
// huge components, NaN and infinity in records and weights, values at the
// limits of the float bounds, every vector path and dimensions on and off
// the vector widths and the float chains' stretches.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_cases.h"
#include "kernels/distance.h"
#include "map_store.h"
#include "parameters.h"
#include "training.h"

namespace {

class FilteredSearch : public OnEveryPath {
protected:
    void TearDown() override {
        useEngineMethod(EngineMethod::filtered);
        useBoundsArithmetic(BoundsArithmetic::automatic);
        OnEveryPath::TearDown();
    }
};
INSTANTIATE_ON_EVERY_PATH(FilteredSearch);

TEST_P(FilteredSearch, SameWinnersAsTheDirectSearchOnSeededCases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> pools = {
        {0.0, 0.5, 1.0, 2.0},                                            // exact ties
        {-3.25, -1.0, 0.0, 0.125, 0.3, 1.0, 7.5},                        // ordinary
        {1e-310, -2e-308, 4.9e-324, 0.0, 1e-160},                        // subnormal squares
        {1e154, -1e154, 1e200, 1e308, -1e308, 0.0},                      // squares overflow
        {0.25, 1.0, nan, -nan, inf, -inf, 3.0},                          // special values
        // Far from the origin: the dot-product form cancels away all but
        // a few bits of each distance, the direct form does not.
        {1e8, 1e8 + 0.5, 1e8 - 0.25, 1e8 + 1.0, 1e8 + 0.125, 1e8 - 3.0},
        {1e-200, 3e-200, -2e-200, 0.0},                                  // squares underflow to 0
        {1e-155, 2e-155, -1e-155, 3e-156, 7e-157, 0.0},                 // squares subnormal
    };
    const int dimensions[] = {1, 3, 8, 12, 13, 16, 17, 31, 64, 97, 150};
    std::mt19937_64 random(2026);
    for (int round = 0; round < 165; ++round) {
        const int dimension = dimensions[round % std::size(dimensions)];
        const std::vector<double>& pool = pools[static_cast<std::size_t>(round / 11) % pools.size()];
        const int rows = 1 + static_cast<int>(random() % 7);
        const int columns = 1 + static_cast<int>(random() % 45);
        const int count = 1 + static_cast<int>(random() % 70);
        auto pick = [&] { return pool[random() % pool.size()]; };
        // Every fourth round ordinary weights, so that special records meet
        // a map the dot-product bounds apply to.
        const std::vector<double>& weightPool = round % 4 == 0 ? pools[1] : pool;
        setParameters({.dimension = dimension, .dataInLine = dimension, .maxMapSize = 64});
        const std::size_t nodes = static_cast<std::size_t>(rows) * columns;
        std::vector<double> weights(nodes * dimension);
        for (double& w : weights) w = weightPool[random() % weightPool.size()];
        setMap(rows, columns, weights);
        std::vector<std::vector<double>> records(static_cast<std::size_t>(count));
        for (auto& record : records) {
            record.resize(static_cast<std::size_t>(dimension));
            if (random() % 2 == 0) {
                // On a node, its last component moved by zero, one or two
                // ulps: the partial sums of that node and of its copies
                // agree to the last component.
                const std::size_t n = random() % nodes;
                for (int k = 0; k < dimension; ++k) record[k] = weights[n * dimension + k];
                for (int step = static_cast<int>(random() % 3); step > 0; --step)
                    record.back() = std::nextafter(record.back(), inf);
            } else {
                for (double& x : record) x = pick();
            }
        }
        // A few nodes made copies of others, so that exact ties abound.
        for (int copy = 0; copy < 3 && nodes > 1; ++copy) {
            const std::size_t from = random() % nodes;
            const std::size_t to = random() % nodes;
            for (int k = 0; k < dimension; ++k) ww[0][0][to * dimension + k] = ww[0][0][from * dimension + k];
        }
        for (int threads : {1, 3}) {
            omp_set_num_threads(threads);
            checkAgainstDirect(records, "round " + std::to_string(round) + ", " + std::to_string(threads) + " threads",
                               random, everyArithmetic);
        }
    }
}

// Worked by hand on a 1 x 40 map of 16 components: every node is 1.0 in
// every component but the ones listed at the last component (15), the record
// is 0. Partial sums of all nodes agree up to component 14, so a filter
// that decides early decides wrongly.
struct LastComponentCase {
    const char* what;
    std::vector<std::pair<int, double>> last;  // (node, last component)
    double nodeZeroFirst;                      // component 0 of nodes 0 .. far - 1
    int far;
    int guess;
    int winner;
};

TEST_P(FilteredSearch, DecidedByTheLastComponentWorkedByHand) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1 - 2^-50 squares to 1 - 2^-49, and 15 + that is 16 - 2^-49, one step
    // below 16 in the last bit: node 33 is nearer. One ulp below 1 squares
    // to 1 - 2^-52, and 15 + that rounds to 16: a tie, which node 0 wins.
    const double step = 1.0 - std::ldexp(1.0, -50);
    const double ulp = std::nextafter(1.0, 0.0);
    const std::vector<LastComponentCase> cases = {
        {"nearer by the last bit", {{33, step}}, 1.0, 0, 5, 33},
        {"nearer by the last bit, guessing it", {{33, step}}, 1.0, 0, 33, 33},
        {"nearer only before rounding: a tie", {{33, ulp}}, 1.0, 0, 33, 0},
        // Two nodes equally near: the first in row-major order.
        {"equal in two groups", {{35, 0.5}, {9, 0.5}}, 1.0, 0, 35, 9},
        {"equal within one group", {{10, 0.5}, {11, 0.5}}, 1.0, 0, 11, 10},
        // Node 0 has a NaN in its last component: it wins, however near
        // the others lie and however early their partial sums pass a bound.
        {"NaN at node 0 in the last component", {{0, nan}, {20, 0.0}}, 1.0, 0, 20, 0},
        {"NaN at node 0, node 0 far", {{0, nan}, {20, 0.0}}, 1e10, 1, 20, 0},
        {"NaN at node 0, its whole group far", {{0, nan}, {36, 0.0}}, 1e10, 32, 36, 0},
        // A NaN elsewhere never wins; the guess itself NaN is no bound.
        {"NaN in the guess", {{7, nan}, {30, 0.25}}, 1.0, 0, 7, 30},
        // Node 0 far, the guess near: node 0 is summed to the end all the
        // same, and loses.
        {"node 0 far", {{39, 0.0}}, 100.0, 1, 39, 39},
    };
    setParameters({.dimension = 16, .dataInLine = 16, .maxMapSize = 40});
    const std::vector<double> record(16, 0.0);
    const std::vector<const double*> pointers = {record.data()};
    for (const LastComponentCase& c : cases) {
        std::vector<double> weights(40 * 16, 1.0);
        for (auto [node, value] : c.last) weights[static_cast<std::size_t>(node) * 16 + 15] = value;
        for (int n = 0; n < c.far; ++n) weights[static_cast<std::size_t>(n) * 16] = c.nodeZeroFirst;
        setMap(1, 40, weights);
        EXPECT_EQ(winnersBy(EngineMethod::direct, pointers, nullptr)[0], c.winner) << c.what;
        for (BoundsArithmetic arithmetic : everyArithmetic) {
            useBoundsArithmetic(arithmetic);
            EXPECT_EQ(winnersBy(EngineMethod::filtered, pointers, &c.guess)[0], c.winner) << c.what;
            EXPECT_EQ(winnersBy(EngineMethod::filtered, pointers, nullptr)[0], c.winner) << c.what;
        }
    }
}

TEST_P(FilteredSearch, WholeIterationsGiveTheReferenceBitsOnBothMethods) {
    for (EngineMethod method : {EngineMethod::direct, EngineMethod::filtered}) {
        useEngineMethod(method);
        // A wide map and few records: most sources won nothing, so the
        // filtered spread takes only the winning ones (35 components: in
        // blocks of 16, 16, 2 and 1).
        for (const EngineCase& c : {EngineCase{"few winners", 12, 17, 13, 4, 3, {9}, {-1.0, 0.3, 2.0}, {0.1, 7.5}},
                                    EngineCase{"few winners, radius covers map", 5, 40, 3, 60, 2, {4, 3},
                                               {0.0, 1.0}, {0.5, 2.0}},
                                    EngineCase{"few winners of 35 components", 9, 31, 35, 5, 3, {7, 4},
                                               {-2.0, 0.25, 1.0, 3.5}, {0.0, 1.5, 1e8}}}) {
            CaseTrainingSet set;
            buildCase(c, set);
            for (int t = 0; t < c.iterations; ++t) {
                const std::vector<double> before(ww[0][0], ww[0][0] + mapNodeCount() * DIMENSION);
                referenceCalculateChange(t);
                changeWeight(t);
                const std::vector<double> expected(ww[0][0], ww[0][0] + mapNodeCount() * DIMENSION);
                const std::vector<double> expectedDw(dw[0][0], dw[0][0] + mapNodeCount() * DIMENSION);
                std::copy(before.begin(), before.end(), ww[0][0]);
                calculateChange(t);
                changeWeight(t);
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    ASSERT_EQ(bitsOf(dw[0][0][i]), bitsOf(expectedDw[i])) << c.name << ", iteration " << t;
                    ASSERT_EQ(bitsOf(ww[0][0][i]), bitsOf(expected[i])) << c.name << ", iteration " << t;
                }
            }
        }
    }
}

// The records and nodes of a seeded case at one magnitude: values of `pool`
// times `scale`, nodes made near copies of others (a few components moved
// by one to three ulps), records on nodes moved likewise or drawn from the
// pool. The float intervals of near copies overlap; only the exact sums
// decide between them.
struct NearTies {
    std::vector<double> weights;
    std::vector<std::vector<double>> records;
};

double movedByUlps(double value, int steps) {
    const double toward = steps > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    for (int s = steps > 0 ? steps : -steps; s > 0; --s) value = std::nextafter(value, toward);
    return value;
}

NearTies nearTies(std::mt19937_64& random, std::size_t nodes, int dimension, int count,
                  const std::vector<double>& pool, double scale) {
    NearTies c;
    const std::size_t d = static_cast<std::size_t>(dimension);
    c.weights.resize(nodes * d);
    for (double& w : c.weights) w = scale * pool[random() % pool.size()];
    auto nudge = [&](double* v) {
        for (int moved = 1 + static_cast<int>(random() % 3); moved > 0; --moved) {
            double& x = v[random() % d];
            x = movedByUlps(x, static_cast<int>(random() % 7) - 3);
        }
    };
    for (std::size_t copy = 0; copy < nodes / 2; ++copy) {
        const std::size_t from = random() % nodes, to = random() % nodes;
        std::copy(c.weights.begin() + from * d, c.weights.begin() + (from + 1) * d, c.weights.begin() + to * d);
        nudge(c.weights.data() + to * d);
    }
    c.records.resize(static_cast<std::size_t>(count));
    for (auto& record : c.records) {
        record.resize(d);
        if (random() % 4 != 0) {
            const std::size_t n = random() % nodes;
            std::copy(c.weights.begin() + n * d, c.weights.begin() + (n + 1) * d, record.begin());
            nudge(record.data());
        } else {
            for (double& x : record) x = scale * pool[random() % pool.size()];
        }
    }
    return c;
}

// Whether the engine takes the bounds in float on its path (the plain
// ones it leaves to the tests of the kernels: they do not pay).
bool pathHasFloatBounds() {
    const KernelTable& k = kernelTable(distancePath());
    return boundsSupported(distancePath()) && k.winnersByFloatBounds != nullptr && k.boundsPay;
}

// Pairs that a filtered search decides by the bounds in float, with those
// in float forced.
double decidedInFloat(const std::vector<std::vector<double>>& records) {
    std::vector<const double*> pointers;
    for (const auto& r : records) pointers.push_back(r.data());
    takeSearchTally();
    useBoundsArithmetic(BoundsArithmetic::alwaysFloat);
    winnersBy(EngineMethod::filtered, pointers, nullptr);
    useBoundsArithmetic(BoundsArithmetic::automatic);
    return takeSearchTally().decidedInFloat;
}

TEST_P(FilteredSearch, FloatBoundsGiveTheDirectWinnersOnNearTiesAtEveryMagnitude) {
    // From float's subnormals (1e-42) and values that float cannot hold at
    // all (1e-300) to near the largest the float bounds take (2^40); around the
    // origin and far from it (a common offset, which the centre takes
    // away, and a spread of a thousandth of it).
    const double scales[] = {1.0, 1e6, 0x1p38, 1e-20, 1e-38, 1e-42, 1e-300, 3e-8};
    const std::vector<std::vector<double>> pools = {
        {-2.0, -1.0, -0.5, 0.0, 0.25, 0.3, 1.0, 2.0},
        {1.5, 1.5 + 0x1p-10, 1.5 - 0x1p-10, 1.5 + 0x1p-12, 1.5 - 0x1p-11},
    };
    // On and off the vector width (8) and the float chains' stretch (32).
    const int dimensions[] = {12, 13, 16, 31, 32, 33, 64, 65, 97};
    std::mt19937_64 random(610);
    for (int round = 0; round < 144; ++round) {
        const double scale = scales[round % 8];
        const int dimension = dimensions[(round / 8) % 9];
        const std::vector<double>& pool = pools[static_cast<std::size_t>(round / 72)];
        const int rows = 1 + static_cast<int>(random() % 6);
        const int columns = 2 + static_cast<int>(random() % 30);
        const int count = 1 + static_cast<int>(random() % 70);
        setParameters({.dimension = dimension, .dataInLine = dimension, .maxMapSize = 64});
        const std::size_t nodes = static_cast<std::size_t>(rows) * columns;
        const NearTies c = nearTies(random, nodes, dimension, count, pool, scale);
        setMap(rows, columns, c.weights);
        const std::string where = "round " + std::to_string(round);
        // Every record within the float bounds' limits: all go in float.
        const double all = pathHasFloatBounds() ? static_cast<double>(count) * static_cast<double>(nodes) : 0.0;
        ASSERT_EQ(decidedInFloat(c.records), all) << where;
        for (int threads : {1, 3}) {
            omp_set_num_threads(threads);
            checkAgainstDirect(c.records, where + ", " + std::to_string(threads) + " threads", random, everyArithmetic);
        }
    }
}

// At the limits of the float bounds: a map or record with a value beyond
// 2^40 in magnitude, or not finite, or a DIMENSION beyond
// floatBoundsMaxDimension, goes by another way (by the bounds in double, or
// directly); one at the limit goes in float. Each case puts `value` into
// component `at` of the weights of node 0 or of every third record, the
// others ordinary.
struct FloatLimitCase {
    const char* what;
    double value;
    bool inWeights;
    int dimension;
    bool mapInFloat;
    bool markedInFloat;  // whether the records holding the value go in float
};

TEST_P(FilteredSearch, FloatBoundsTakeValuesUpToTheirLimitsAndNoFurther) {
    const double limit = 0x1p40;
    const double above = std::nextafter(limit, 2 * limit);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int most = floatBoundsMaxDimension;
    const std::vector<FloatLimitCase> cases = {
        {"a weight at 2^40", limit, true, 20, true, true},
        {"a weight at -2^40", -limit, true, 20, true, true},
        {"a weight just above 2^40", above, true, 20, false, false},
        {"a weight just below -2^40", -above, true, 20, false, false},
        {"a weight of 1e100", 1e100, true, 20, false, false},
        {"weights of the least subnormal double", 4.9e-324, true, 20, true, true},
        {"records at 2^40", limit, false, 20, true, true},
        {"records at -2^40, off the vector width", -limit, false, 37, true, true},
        {"records just above 2^40", above, false, 20, true, false},
        {"records just below -2^40", -above, false, 33, true, false},
        {"records of 1e100", 1e100, false, 20, true, false},
        {"records of the largest double", std::numeric_limits<double>::max(), false, 20, true, false},
        {"records with a NaN", nan, false, 20, true, false},
        {"records with -inf", -inf, false, 20, true, false},
        {"records of float's least subnormal", 0x1p-149, false, 20, true, true},
        {"records of half float's least subnormal", 0x1p-150, false, 20, true, true},
        {"DIMENSION at the most", 0.5, false, most, true, true},
        {"DIMENSION beyond the most", 0.5, false, most + 1, false, false},
    };
    std::mt19937_64 random(2040);
    for (const FloatLimitCase& c : cases) {
        const std::size_t d = static_cast<std::size_t>(c.dimension);
        setParameters({.dimension = c.dimension, .dataInLine = c.dimension, .maxMapSize = 64});
        const int rows = 3, columns = 7, count = 40;
        const std::size_t nodes = static_cast<std::size_t>(rows) * columns;
        const std::size_t at = random() % d;
        NearTies n = nearTies(random, nodes, c.dimension, count, {-1.0, 0.0, 0.25, 0.5, 3.0}, 1.0);
        if (c.inWeights) n.weights[at] = c.value;
        setMap(rows, columns, n.weights);
        int marked = 0;
        for (std::size_t r = 0; r < n.records.size(); r += 3, ++marked)
            if (!c.inWeights) n.records[r][at] = c.value;
        if (c.inWeights) marked = 0;
        const double inFloat = !c.mapInFloat || !pathHasFloatBounds()
                                   ? 0.0
                                   : static_cast<double>(c.markedInFloat ? count : count - marked);
        EXPECT_EQ(decidedInFloat(n.records), inFloat * static_cast<double>(nodes)) << c.what;
        checkAgainstDirect(n.records, c.what, random, everyArithmetic);
    }
}

// Where float's intervals let most nodes through, the next search takes
// double's. Worked by hand: the nodes alternate between +1 and -1 in every
// component (their mean, the centre, is near 0), and node n has n 2^-12
// added to component 5; record r is a copy of node 7r mod 60. Nodes of the
// same sign lie (2^-12 m)^2 apart, from 2^-22 to 2^-12.3. Float's error term
// is 4 gamma_31 (A + B), about 2^-12 with A + B = 32, so each record's 30
// nodes of its sign are all candidates; double's is about 2^-40, and only
// the record's own node is.
TEST_P(FilteredSearch, FloatBoundsGiveWayToDoubleWhereTheyLetMostNodesThrough) {
    setParameters({.dimension = 16, .dataInLine = 16, .maxMapSize = 64});
    const int nodes = 60;
    std::vector<double> weights(static_cast<std::size_t>(nodes) * 16);
    for (int n = 0; n < nodes; ++n) {
        for (int k = 0; k < 16; ++k) weights[static_cast<std::size_t>(n) * 16 + k] = n % 2 == 0 ? 1.0 : -1.0;
        weights[static_cast<std::size_t>(n) * 16 + 5] += n * 0x1p-12;
    }
    setMap(6, 10, weights);
    std::vector<std::vector<double>> records;
    std::vector<const double*> pointers;
    std::vector<int> expected;
    for (int r = 0; r < 50; ++r) {
        const int n = 7 * r % nodes;
        records.emplace_back(weights.begin() + n * 16, weights.begin() + (n + 1) * 16);
        expected.push_back(n);
    }
    for (const auto& r : records) pointers.push_back(r.data());
    useBoundsArithmetic(BoundsArithmetic::automatic);
    takeSearchTally();
    ASSERT_EQ(winnersBy(EngineMethod::filtered, pointers, nullptr), expected);
    const SearchTally first = takeSearchTally();
    if (!pathHasFloatBounds()) return;
    EXPECT_EQ(first.decidedInFloat, 50.0 * nodes);
    EXPECT_EQ(first.summed, 50.0 * 30);
    ASSERT_EQ(winnersBy(EngineMethod::filtered, pointers, nullptr), expected);
    const SearchTally second = takeSearchTally();
    EXPECT_EQ(second.decidedInFloat, 0.0);
    EXPECT_EQ(second.summed, 50.0);
}

}  // namespace
