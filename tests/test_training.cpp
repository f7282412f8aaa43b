// Winner search, winner sums and neighbourhood spread, the weight update and
// their schedules, on small maps worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures.h"
#include "map_store.h"
#include "training.h"

namespace {

const double nan_ = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Both indices start at -1, which is no node, so a search that left them unset could not match an
// expected winner.
std::pair<int, int> winnerOf(const std::vector<double>& record) {
    int row = -1;
    int column = -1;
    selectNode(record.data(), row, column);
    return {row, column};
}

// A 2 x 3 map of one component: node (i, j) has the weight in `weights`.
void lineMap(const std::vector<double>& weights) {
    // With one component the winner is simply the node whose weight lies nearest the record, so
    // the cases can be checked by eye.
    setParameters({.dimension = 1, .dataInLine = 1});
    setMap(2, 3, weights);
}

TEST(WinnerSearch, SmallestDistanceAndTies) {
    // Row 0 holds 5, 3, 9 and row 1 holds 3, 1, 1. Ties go to the node that comes first in
    // row-major order.
    lineMap({5, 3, 9, 3, 1, 1});
    EXPECT_EQ(winnerOf({0.9}), std::make_pair(1, 1));  // (1,1) and (1,2) tie: earlier column
    EXPECT_EQ(winnerOf({3}), std::make_pair(0, 1));    // (0,1) and (1,0) tie: earlier row
    EXPECT_EQ(winnerOf({100}), std::make_pair(0, 2));
    EXPECT_EQ(winnerOf({4}), std::make_pair(0, 0));    // 5 and 3 both at distance 1: node (0,0)
}

TEST(WinnerSearch, RecordEqualToANode) {
    setParameters({.dimension = 2, .dataInLine = 2});
    std::vector<double> weights;
    for (int n = 0; n < 16; ++n) {
        weights.push_back(n * 0.5);
        weights.push_back(-n);
    }
    setMap(4, 4, weights);
    // The record is that of n = 11, at distance 0; 11 = 2 * 4 + 3 gives row 2, column 3.
    EXPECT_EQ(winnerOf({5.5, -11}), std::make_pair(2, 3));
}

// The expected winners are those of a search that begins with node (0,0) and moves on only for a
// strictly smaller distance. A comparison with NaN is false, so a NaN can neither replace the best
// distance nor be replaced.
TEST(WinnerSearch, NaNAndInfinity) {
    lineMap({nan_, 3, 9, 3, 1, 1});
    EXPECT_EQ(winnerOf({1}), std::make_pair(0, 0));  // NaN at (0,0) wins whatever follows
    // The distances are 3.8, NaN, 7.8, 1.8, NaN and 2.8, so the smallest is at (1,0).
    lineMap({5, nan_, 9, 3, nan_, 4});
    EXPECT_EQ(winnerOf({1.2}), std::make_pair(1, 0));  // NaN elsewhere never wins
    lineMap({inf, inf, 9, inf, inf, inf});
    EXPECT_EQ(winnerOf({0}), std::make_pair(0, 2));
    lineMap({inf, inf, inf, inf, inf, inf});
    EXPECT_EQ(winnerOf({0}), std::make_pair(0, 0));
    // A NaN record makes every distance NaN, and the search stays at its start.
    lineMap({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(winnerOf({nan_}), std::make_pair(0, 0));
}

TEST(WinnerSearch, DegenerateMaps) {
    // Without components all nine nodes tie, so the first one wins.
    setParameters({.dimension = 0});
    setMap(3, 3, {});
    EXPECT_EQ(winnerOf({}), std::make_pair(0, 0));
    setParameters({.dimension = 1});
    // A map without rows still yields (0,0), although no such node exists.
    setMap(0, 4, {});
    EXPECT_EQ(winnerOf({1}), std::make_pair(0, 0));
    setMap(1, 1, {7});
    EXPECT_EQ(winnerOf({-100}), std::make_pair(0, 0));
}

// The radius is beta less the iteration, held at 0 from then on.
TEST(Schedules, Neighbourhood) {
    setParameters({.beta = 3});
    EXPECT_EQ(neighbor(0), 3);
    EXPECT_EQ(neighbor(3), 0);
    EXPECT_EQ(neighbor(7), 0);
    // The smallest int less 5 does not fit an int; the result must still be 0, not a wrapped large
    // radius.
    setParameters({.beta = -2147483647 - 1});
    EXPECT_EQ(neighbor(5), 0);
    setParameters({.beta = 2147483647});
    EXPECT_EQ(neighbor(0), 2147483647);
}

// The rate is (1 - t / iterations) * 0.6, but at least 0.01. Of 100 iterations, number 98 gives
// 0.012, while 99 would give 0.006 and gets the floor.
TEST(Schedules, LearningRate) {
    setParameters({.iterations = 100});
    EXPECT_EQ(alpha(0), 0.6);
    EXPECT_EQ(alpha(1), (1.0 - 0.01) * 0.6);
    EXPECT_NEAR(alpha(97), 0.018, 1e-12);
    EXPECT_NEAR(alpha(98), 0.012, 1e-12);
    EXPECT_EQ(alpha(99), 0.01);
    setParameters({.iterations = 600});
    EXPECT_NEAR(alpha(589), 0.011, 1e-12);
    // 0.6 * 10 / 600 is 0.01 on paper, but rounding leaves it just above the floor. The exact
    // comparison pins the order of the arithmetic.
    EXPECT_EQ(alpha(590), 0.010000000000000031);
    EXPECT_EQ(alpha(591), 0.01);
    setParameters({.iterations = 60});
    EXPECT_EQ(alpha(59), 0.010000000000000031);
    setParameters({.iterations = 1});
    EXPECT_EQ(alpha(0), 0.6);
}

// One record on each node of a 3 x 3 map: every node's neighbourhood count is
// the number of nodes in its box.
TEST(NeighbourhoodSpread, BoxSizesAtRadiusOne) {
    setParameters({.dimension = 2, .dataInLine = 2, .beta = 1});
    std::vector<double> weights;
    std::vector<std::vector<double>> records;
    for (int n = 0; n < 9; ++n) {
        // Component 0 tells the nodes apart; component 1 is 1 throughout, so its sum must equal
        // the count.
        weights.insert(weights.end(), {10.0 * n, 1.0});
        records.push_back({10.0 * n, 1.0});
    }
    setMap(3, 3, weights);
    setRecords(records);
    // The box is clipped at the map's edges: 2 x 2 nodes at a corner, 2 x 3 at a side and 3 x 3 in
    // the middle.
    const int expected[3][3] = {{4, 6, 4}, {6, 9, 6}, {4, 6, 4}};
    // Both versions write the same dw and cw, so the second must clear what the first left;
    // otherwise the counts would double.
    for (auto change : {&referenceCalculateChange, &calculateChange}) {
        change(0);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_EQ(cw[i][j][0], expected[i][j]);
                EXPECT_EQ(cw[i][j][1], expected[i][j]);
                EXPECT_EQ(dw[i][j][1], expected[i][j] * 1.0);
            }
        }
        EXPECT_EQ(dw[1][1][0], 360.0);  // 0 + 10 + ... + 80
        EXPECT_EQ(dw[0][0][0], 0.0 + 10 + 30 + 40);
    }
}

TEST(NeighbourhoodSpread, RadiusCoveringTheMapAndRadiusZero) {
    setParameters({.dimension = 1, .dataInLine = 1, .iterations = 5, .beta = 2});
    setMap(2, 3, {0, 1, 2, 3, 4, 5});
    // The winners are nodes 0, 2, 5 and 5.
    setRecords({{0.1}, {2.2}, {4.9}, {4.8}});
    for (auto change : {&referenceCalculateChange, &calculateChange}) {
        change(0);  // radius 2 covers the whole 2 x 3 map
        for (int n = 0; n < 6; ++n) {
            // With one component, the last index runs on from node to node, which relies on the
            // nodes lying one after another in memory.
            EXPECT_EQ(cw[0][0][n], 4);
            // Floating-point sums depend on their order. Each node's records are added first, then
            // the node sums, and comparing bits catches any other grouping.
            EXPECT_EQ(bitsOf(dw[0][0][n]), bitsOf((0.1 + 2.2) + (4.9 + 4.8)));  // source nodes in row-major order
        }
        change(2);  // radius 0: each node alone
        const int counts[6] = {1, 0, 1, 0, 0, 2};
        for (int n = 0; n < 6; ++n) EXPECT_EQ(cw[0][0][n], counts[n]);
        EXPECT_EQ(dw[0][0][5], 4.9 + 4.8);
    }
}

// A count of 0 gives no mean to move towards, so changeWeight has to leave the weights as they
// were.
TEST(NeighbourhoodSpread, NoRecordsLeaveZeros) {
    setParameters({.dimension = 2, .dataInLine = 2, .beta = 5});
    setMap(2, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    setRecords({});
    calculateChange(0);
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(dw[0][0][n], 0.0);
        EXPECT_EQ(cw[0][0][n], 0);
    }
    changeWeight(0);
    EXPECT_EQ(ww[1][1][1], 8.0);
}

TEST(WeightUpdate, WorkedExample) {
    setParameters({.dimension = 2, .dataInLine = 2, .iterations = 10});
    setMap(1, 2, {1.0, 4.0, 5.0, 5.0});
    // The sums are set by hand, so changeWeight is tested without the winner search. Node (0,1) is
    // not set and needs its counts to be 0 already.
    dw[0][0][0] = 6.0;
    cw[0][0][0] = 2;
    dw[0][0][1] = 8.0;  // mean equal to the weight
    cw[0][0][1] = 2;
    changeWeight(0);
    // The mean is 6 / 2 = 3 and the rate at iteration 0 is 0.6: 1 + 0.6 * (3 - 1) = 2.2.
    EXPECT_EQ(ww[0][0][0], 2.2);
    EXPECT_EQ(ww[0][0][1], 4.0);
    EXPECT_EQ(ww[0][1][0], 5.0);  // no record in its box
    EXPECT_EQ(ww[0][1][1], 5.0);
}

}  // namespace
