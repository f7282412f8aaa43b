// Winners, second-best nodes, quantization and topographic errors, U-matrix
// and hits, against answers worked out by hand, and the progress the
// quality measure reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine.h"
#include "fixtures.h"
#include "maps/map_measures.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

void setMap(int rows, int columns, int dimension, const std::vector<double>& weights,
            const MapTopology& topology = {}) {
    setParameters({.dimension = dimension, .dataInLine = dimension > 0 ? dimension : 1});
    ::setMap(rows, columns, weights, topology);
}

const MapTopology hexagonal{GridShape::hexagonal, false};
const MapTopology toroidal{GridShape::rectangular, true};

std::vector<const double*> pointers(const std::vector<std::vector<double>>& records) {
    std::vector<const double*> list;
    for (const auto& r : records) list.push_back(r.data());
    return list;
}

// A 2 x 2 map of two components whose node (1, 1) has moved next to node
// (0, 0):  (0,0)=(0,0)  (0,1)=(10,0)  (1,0)=(0,10)  (1,1)=(1,1).
// Squared distances, worked by hand:
//   record     (0,0)  (0,1)  (1,0)  (1,1)   best   second
//   (0, 0)       0     100    100     2     (0,0)  (1,1)  diagonal
//   (9, 0)      81       1    181    65     (0,1)  (1,1)  same column
//   (0, 8)      64     164      4    50     (1,0)  (1,1)  same row
//   (10, 3)    109       9    149    85     (0,1)  (1,1)  same column
// Distances to the winner 0, 1, 2, 3: quantization error 1.5. Every best pair
// lies in the box of radius 1 (topographic error 0 by 8 neighbours); one in
// four lies on a diagonal (0.25 by rows or columns alone).
const std::vector<double> twistedMap = {0, 0, 10, 0, 0, 10, 1, 1};
const std::vector<std::vector<double>> fourRecords = {{0, 0}, {9, 0}, {0, 8}, {10, 3}};

TEST(QualityMeasures, TwoByTwoMapWithOneDiagonalBestPair) {
    setMap(2, 2, 2, twistedMap);
    const auto records = pointers(fourRecords);
    std::vector<int> winners(4), second(4);
    findWinners(records.data(), 4, winners.data());
    findRunnersUp(records.data(), 4, winners.data(), second.data());
    EXPECT_EQ(winners, (std::vector<int>{0, 1, 2, 1}));
    EXPECT_EQ(second, (std::vector<int>{3, 3, 3, 3}));
    const MapQuality quality = measureQuality(records.data(), 4);
    EXPECT_EQ(quality.quantizationError, 1.5);
    EXPECT_EQ(quality.topographicError, 0.0);
    const MapQuality rowOrColumn = measureQuality(records.data(), 4, {}, Adjacency::rowOrColumn);
    EXPECT_EQ(rowOrColumn.quantizationError, 1.5);
    EXPECT_EQ(rowOrColumn.topographicError, 0.25);
}

// A 1 x 3 line 0, 10, 1: record 0 wins (0,0) with (0,2) second, two columns
// apart, an error by either count; record 9 wins (0,1) with (0,2) second,
// next to it. Topographic error 1/2 both ways.
TEST(QualityMeasures, RunnerUpTwoStepsAwayIsAnErrorByEitherCount) {
    setMap(1, 3, 1, {0, 10, 1});
    const std::vector<std::vector<double>> data = {{0}, {9}};
    const auto records = pointers(data);
    EXPECT_EQ(measureQuality(records.data(), 2).topographicError, 0.5);
    EXPECT_EQ(measureQuality(records.data(), 2, {}, Adjacency::rowOrColumn).topographicError, 0.5);
}

struct AdjacencyCase {
    const char* what;
    int a, b;
    bool box, rowOrColumn;
};

TEST(QualityMeasures, AdjacencyByTheBoxOrByRowsAndColumns) {
    // A 3 x 4 map: node n is (n / 4, n % 4).
    setMap(3, 4, 1, std::vector<double>(12, 0.0));
    const AdjacencyCase cases[] = {
        {"(1,1)-(1,2): same row", 5, 6, true, true},
        {"(1,1)-(0,1): same column", 5, 1, true, true},
        {"(1,1)-(2,1): same column", 5, 9, true, true},
        {"(1,1)-(2,2): diagonal", 5, 10, true, false},
        {"(1,1)-(0,0): diagonal", 5, 0, true, false},
        {"(1,2)-(0,1): diagonal", 6, 1, true, false},
        {"(0,3)-(1,0): next in row-major order, not on the grid", 3, 4, false, false},
        {"(1,1)-(1,3): two columns apart", 5, 7, false, false},
        {"(0,0)-(2,1): two rows apart", 0, 9, false, false},
        {"(1,1)-(1,1): the node itself", 5, 5, false, false},
    };
    for (const AdjacencyCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nodesAdjacent(c.a, c.b, Adjacency::box), c.box);
        EXPECT_EQ(nodesAdjacent(c.a, c.b, Adjacency::rowOrColumn), c.rowOrColumn);
    }
    EXPECT_EQ(neighbourCount(Adjacency::box), 8);
    EXPECT_EQ(neighbourCount(Adjacency::rowOrColumn), 4);
}

struct SecondBestCase {
    const char* what;
    int rows, columns;
    std::vector<double> weights;  // one component per node
    double record;
    int winner, second;
};

TEST(QualityMeasures, SecondBestFollowsTheWinnerRule) {
    const SecondBestCase cases[] = {
        // (1,1) wins at 0; (0,0) and (0,1) tie at 4: the first in row-major
        // order, the diagonal (0,0), is second.
        {"tie for second", 2, 2, {2, -2, 100, 0}, 0, 3, 0},
        // Nodes 0 and 1 tie for best at 1: node 0 wins, node 1 is second.
        {"tie for best", 1, 3, {1, -1, 5}, 0, 0, 1},
        // A NaN distance at node (0,0) wins; the second is the nearest other.
        {"NaN at (0,0)", 1, 3, {nan, 3, 1}, 0, 0, 2},
        // The first node after the winner is NaN: it takes the running
        // minimum without comparison and no later node replaces it.
        {"NaN first among the rest", 1, 3, {0, nan, 5}, 0, 0, 1},
        // A NaN elsewhere never becomes second.
        {"NaN later", 1, 4, {0, 3, nan, 1}, 0, 0, 3},
        {"one node", 1, 1, {7}, 0, 0, -1},
    };
    for (const SecondBestCase& c : cases) {
        SCOPED_TRACE(c.what);
        setMap(c.rows, c.columns, 1, c.weights);
        const double* record = &c.record;
        int winner = -2, second = -2;
        findWinners(&record, 1, &winner);
        findRunnersUp(&record, 1, &winner, &second);
        EXPECT_EQ(winner, c.winner);
        EXPECT_EQ(second, c.second);
    }
}

// (1,1) wins, the tie for second goes to the diagonal (0,0): adjacent in
// the box, an error by rows or columns.
TEST(QualityMeasures, TiedSecondOnTheDiagonal) {
    setMap(2, 2, 1, {2, -2, 100, 0});
    const double record = 0;
    const double* records[] = {&record};
    EXPECT_EQ(measureQuality(records, 1).topographicError, 0.0);
    EXPECT_EQ(measureQuality(records, 1, {}, Adjacency::rowOrColumn).topographicError, 1.0);
}

TEST(QualityMeasures, OneNodeMapHasNoTopographicError) {
    setMap(1, 1, 2, {1, 1});
    const std::vector<std::vector<double>> data = {{4, 5}, {1, 1}};
    const auto records = pointers(data);
    const MapQuality quality = measureQuality(records.data(), 2);
    EXPECT_EQ(quality.quantizationError, 2.5);  // (5 + 0) / 2
    EXPECT_EQ(quality.topographicError, 0.0);
}

TEST(MapMeasures, UMatrixIsTheMeanDistanceToGridNeighbours) {
    // (0,0)=0 (0,1)=3 / (1,0)=4 (1,1)=8:
    // (0,0): (3 + 4) / 2, (0,1): (3 + 5) / 2, (1,0): (4 + 4) / 2, (1,1): (5 + 4) / 2.
    setMap(2, 2, 1, {0, 3, 4, 8});
    EXPECT_EQ(uMatrix(), (std::vector<double>{3.5, 4, 4, 4.5}));
    // Euclidean, not squared: (0,0) to (3,4) is 5.
    setMap(1, 2, 2, {0, 0, 3, 4});
    EXPECT_EQ(uMatrix(), (std::vector<double>{5, 5}));
    // A middle node of a 3 x 3 map averages its four neighbours, not the diagonals.
    setMap(3, 3, 1, {100, 1, 100, 2, 0, 4, 100, 9, 100});
    EXPECT_EQ(uMatrix()[4], 4.0);  // (1 + 2 + 4 + 9) / 4
}

TEST(MapMeasures, HitsCountTheWinsOfEachNode) {
    setMap(2, 2, 2, twistedMap);
    const auto records = pointers(fourRecords);
    EXPECT_EQ(hitCounts(records.data(), 4), (std::vector<long long>{1, 2, 1, 0}));
    // Node 3 wins none of them.
    EXPECT_EQ(deadNodes(hitCounts(records.data(), 4)), std::vector<int>{3});
    EXPECT_EQ(deadNodes({0, 5, 0, 0, 1}), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(deadNodes({}), std::vector<int>{});
}

// The quality measure reports the records measured, chunk by chunk of 4096.
TEST(QualityMeasures, ProgressComesChunkByChunk) {
    setMap(1, 2, 1, {0, 1});
    const std::vector<double> value(9000, 0.25);
    std::vector<const double*> records;
    for (const double& v : value) records.push_back(&v);
    std::vector<long long> reported;
    const MapQuality quality =
        measureQuality(records.data(), records.size(), [&](long long done) { reported.push_back(done); });
    EXPECT_EQ(reported, (std::vector<long long>{4096, 8192, 9000}));
    EXPECT_EQ(quality.quantizationError, 0.25);
}

// The 2 x 3 hexagonal map, odd rows half a node to the right:
//   0   1   2
//     3   4   5
// whose neighbours are 0: 1 3; 1: 0 2 3 4; 2: 1 4 5; 3: 0 1 4; 4: 1 2 3 5;
// 5: 2 4. Either adjacency asks for the six around a node.
TEST(MapKindMeasures, HexagonalAdjacencyAndUMatrix) {
    setMap(2, 3, 1, {0, 1, 3, 2, 6, 10}, hexagonal);
    const AdjacencyCase cases[] = {
        {"0-1: same row", 0, 1, true, true},      {"0-3: below right", 0, 3, true, true},
        {"1-3: below left", 1, 3, true, true},    {"2-5: below right", 2, 5, true, true},
        {"0-4: sqrt 3 apart", 0, 4, false, false}, {"0-2: two apart", 0, 2, false, false},
        {"2-3: sqrt 3 apart", 2, 3, false, false}, {"4-4: the node itself", 4, 4, false, false},
    };
    for (const AdjacencyCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nodesAdjacent(c.a, c.b, Adjacency::box), c.box);
        EXPECT_EQ(nodesAdjacent(c.a, c.b, Adjacency::rowOrColumn), c.rowOrColumn);
    }
    EXPECT_EQ(neighbourCount(Adjacency::box, hexagonal), 6);
    EXPECT_EQ(neighbourCount(Adjacency::rowOrColumn, hexagonal), 6);
    // U0 = (1 + 2) / 2; U1 = (1 + 2 + 1 + 5) / 4; U2 = (2 + 3 + 7) / 3;
    // U3 = (2 + 1 + 4) / 3; U4 = (5 + 3 + 4 + 4) / 4; U5 = (7 + 4) / 2.
    const std::vector<double> u = uMatrix();
    ASSERT_EQ(u.size(), 6u);
    EXPECT_EQ(u[0], 1.5);
    EXPECT_EQ(u[1], 2.25);
    EXPECT_EQ(u[2], 4.0);
    EXPECT_EQ(u[3], 7.0 / 3.0);
    EXPECT_EQ(u[4], 4.0);
    EXPECT_EQ(u[5], 5.5);
    // A record at 1.8 wins node 3 (0.2 away), with node 1 (0.8 away) second:
    // neighbours on this grid. A record at 0.9 wins node 1, with node 0
    // second: neighbours. A record at 7.5 wins node 4, with node 5 second:
    // neighbours. A record at 4.4 wins node 2 (at 3), node 4 (at 6) second:
    // neighbours. A record at 1.4 wins node 1, node 3 (2) second: neighbours;
    // at 2.9 wins node 2 (3), node 3 (2) second: sqrt 3 apart, an error.
    const std::vector<std::vector<double>> data = {{1.8}, {0.9}, {7.5}, {4.4}, {1.4}, {2.9}};
    const auto records = pointers(data);
    EXPECT_DOUBLE_EQ(measureQuality(records.data(), records.size()).topographicError, 1.0 / 6.0);
}

// A toroidal map: a node's neighbours across the edges count, each once.
TEST(MapKindMeasures, ToroidalAdjacencyAndUMatrix) {
    // A 3 x 4 map: node n is (n / 4, n % 4).
    setMap(3, 4, 1, std::vector<double>(12, 0.0), toroidal);
    const AdjacencyCase cases[] = {
        {"(0,0)-(0,3): across the left edge", 0, 3, true, true},
        {"(0,0)-(2,0): across the top edge", 0, 8, true, true},
        {"(0,0)-(2,3): across the corner", 0, 11, true, false},
        {"(1,0)-(0,3): diagonal across the left edge", 4, 3, true, false},
        {"(0,0)-(0,2): two columns apart either way", 0, 2, false, false},
    };
    for (const AdjacencyCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nodesAdjacent(c.a, c.b, Adjacency::box), c.box);
        EXPECT_EQ(nodesAdjacent(c.a, c.b, Adjacency::rowOrColumn), c.rowOrColumn);
    }
    EXPECT_EQ(neighbourCount(Adjacency::box, toroidal), 8);
    setMap(3, 4, 1, std::vector<double>(12, 0.0));
    EXPECT_FALSE(nodesAdjacent(0, 3, Adjacency::box));

    // A 2 x 3 torus of weights 0 1 4 / 9 16 25: above and below a node is the
    // same node, counted once. U0 over 1, 2, 3: (1 + 4 + 9) / 3; U2 over
    // 0, 1, 5: (4 + 3 + 21) / 3; U4 over 1, 3, 5: (15 + 7 + 9) / 3.
    setMap(2, 3, 1, {0, 1, 4, 9, 16, 25}, toroidal);
    const std::vector<double> u = uMatrix();
    EXPECT_EQ(u[0], 14.0 / 3.0);
    EXPECT_EQ(u[2], 28.0 / 3.0);
    EXPECT_EQ(u[4], 31.0 / 3.0);

    // The line 0, 10, 1 of RunnerUpTwoStepsAwayIsAnErrorByEitherCount: on a
    // ring the first and last node are neighbours, so no record is misplaced.
    const std::vector<std::vector<double>> data = {{0}, {9}};
    const auto records = pointers(data);
    setMap(1, 3, 1, {0, 10, 1}, toroidal);
    EXPECT_EQ(measureQuality(records.data(), 2).topographicError, 0.0);
    setMap(1, 3, 1, {0, 10, 1});
    EXPECT_EQ(measureQuality(records.data(), 2).topographicError, 0.5);
}

}  // namespace
