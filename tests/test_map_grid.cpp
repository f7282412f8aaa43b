// The grid's geometry worked by hand: distances on a small hexagonal map,
// neighbours across every edge of toroidal maps, and the quantile of the
// grid distances against the sorted list of every pair's distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "map_grid.h"

namespace {

const double root3 = std::sqrt(3.0);
const double root7 = std::sqrt(7.0);

// A 2 x 3 hexagonal map, odd rows half a node to the right:
//   0   1   2
//     3   4   5
TEST(MapGrid, HexagonalDistancesWorkedByHand) {
    const MapGrid grid{2, 3, {GridShape::hexagonal, false}};
    const struct {
        int a, b;
        double distance;
    } cases[] = {
        {0, 0, 0},     {0, 1, 1},     {0, 2, 2}, {0, 3, 1}, {0, 4, root3}, {0, 5, root7},
        {1, 3, 1},     {1, 4, 1},     {1, 5, root3},        {2, 3, root3}, {2, 4, 1},
        {2, 5, 1},     {3, 5, 2},     {5, 0, root7},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(grid.distance(c.a, c.b), c.distance) << c.a << " to " << c.b;
        EXPECT_DOUBLE_EQ(grid.distance(c.b, c.a), c.distance) << c.b << " to " << c.a;
    }
    EXPECT_EQ(grid.neighbours(0), (std::vector<int>{1, 3}));
    EXPECT_EQ(grid.neighbours(1), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(grid.neighbours(4), (std::vector<int>{1, 2, 3, 5}));
    EXPECT_DOUBLE_EQ(grid.centreX(4), 1.5);
    EXPECT_DOUBLE_EQ(grid.centreY(4), root3 / 2);
}

// Neighbours that wrap: node numbers of a 4 x 4 map,
//    0  1  2  3
//    4  5  6  7
//    8  9 10 11
//   12 13 14 15
TEST(MapGrid, ToroidalNeighboursAtEveryEdge) {
    const MapGrid rectangular{4, 4, {GridShape::rectangular, true}};
    EXPECT_EQ(rectangular.neighbours(0), (std::vector<int>{1, 3, 4, 5, 7, 12, 13, 15}));
    EXPECT_EQ(rectangular.neighbours(0, true), (std::vector<int>{1, 3, 4, 12}));
    EXPECT_EQ(rectangular.neighbours(15, true), (std::vector<int>{3, 11, 12, 14}));
    EXPECT_EQ(rectangular.neighbours(7, true), (std::vector<int>{3, 4, 6, 11}));
    EXPECT_EQ(rectangular.distance(0, 15), 1);
    EXPECT_EQ(rectangular.distance(0, 10), 2);
    const MapGrid flat{4, 4, {GridShape::rectangular, false}};
    EXPECT_EQ(flat.neighbours(0, true), (std::vector<int>{1, 4}));
    EXPECT_EQ(flat.distance(0, 15), 3);

    // Even rows: the nodes above and below at columns c - 1 and c; odd
    // rows: at c and c + 1, wrapped.
    const MapGrid hexagonal{4, 4, {GridShape::hexagonal, true}};
    EXPECT_EQ(hexagonal.neighbours(0), (std::vector<int>{1, 3, 4, 7, 12, 15}));
    EXPECT_EQ(hexagonal.neighbours(5), (std::vector<int>{1, 2, 4, 6, 9, 10}));
    EXPECT_EQ(hexagonal.neighbours(7), (std::vector<int>{0, 3, 4, 6, 8, 11}));
    EXPECT_EQ(hexagonal.neighbours(12), (std::vector<int>{0, 1, 8, 9, 13, 15}));
    for (int node = 0; node < 16; ++node)
        for (int other : hexagonal.neighbours(node)) EXPECT_DOUBLE_EQ(hexagonal.distance(node, other), 1.0);
}

// The type-7 quantile of a list, the way R's quantile() computes it.
double quantileOfList(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const double h = static_cast<double>(values.size() - 1) * p;
    const auto low = static_cast<std::size_t>(std::floor(h));
    const double g = h - static_cast<double>(low);
    if (g == 0.0 || values[low + 1] == values[low]) return values[low];
    return (1.0 - g) * values[low] + g * values[low + 1];
}

TEST(GridDistanceQuantile, SmallHexagonalMapByHand) {
    // The 36 ordered pairs of the 2 x 3 hexagonal map: 6 at 0, 18 at 1, 6 at
    // sqrt 3, 4 at 2, 2 at sqrt 7. h = 35 p.
    const MapGrid grid{2, 3, {GridShape::hexagonal, false}};
    EXPECT_EQ(gridDistanceQuantile(grid, 0.0), 0.0);
    EXPECT_EQ(gridDistanceQuantile(grid, 0.5), 1.0);        // h = 17.5, between two 1s
    EXPECT_EQ(gridDistanceQuantile(grid, 0.9), 2.0);        // h = 31.5, between two 2s
    EXPECT_EQ(gridDistanceQuantile(grid, 1.0), root7);
    // h = 23 1/3: a third of the way from x_24 = 1 to x_25 = sqrt 3.
    EXPECT_NEAR(gridDistanceQuantile(grid, 2.0 / 3.0), 1.0 + (root3 - 1.0) / 3.0, 1e-12);
    // A 1 x 3 flat rectangular map: 0 0 0 1 1 1 1 2 2; h = 8 p.
    const MapGrid row{1, 3, {}};
    EXPECT_EQ(gridDistanceQuantile(row, 0.25), 0.0);                 // h = 2: x_3
    EXPECT_NEAR(gridDistanceQuantile(row, 0.3), 0.4, 1e-12);         // h = 2.4: x_3 = 0 to x_4 = 1
    EXPECT_EQ(gridDistanceQuantile(row, 2.0 / 3.0), 1.0);            // h = 5 1/3: two 1s
    EXPECT_NEAR(gridDistanceQuantile(row, 0.8), 1.4, 1e-12);         // h = 6.4: x_7 = 1 to x_8 = 2
    // Toroidal 4 x 4 rectangular: from each node 1 at 0, 8 at 1, 7 at 2.
    const MapGrid torus{4, 4, {GridShape::rectangular, true}};
    EXPECT_EQ(gridDistanceQuantile(torus, 0.5), 1.0);  // h = 127.5: x_128, x_129 both 1 (16 zeros, 128 ones)
    EXPECT_EQ(gridDistanceQuantile(torus, 0.6), 2.0);  // h = 153: past the 144 zeros and ones
}

TEST(GridDistanceQuantile, SameAsEveryPairSorted) {
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        const int rows = 1 + static_cast<int>(random() % 7), columns = 1 + static_cast<int>(random() % 7);
        const MapTopology topology{round % 2 == 0 ? GridShape::rectangular : GridShape::hexagonal,
                                   (round / 2) % 2 == 1};
        const MapGrid grid{topology.grid == GridShape::hexagonal && topology.toroidal && rows % 2 != 0 ? rows + 1 : rows,
                           columns, topology};
        std::vector<double> all;
        for (int a = 0; a < grid.rows * grid.columns; ++a)
            for (int b = 0; b < grid.rows * grid.columns; ++b) all.push_back(grid.distance(a, b));
        for (double p : {0.0, 0.1, 0.5, 2.0 / 3.0, 0.95, 1.0})
            EXPECT_EQ(gridDistanceQuantile(grid, p), quantileOfList(all, p))
                << grid.rows << " x " << grid.columns << " " << gridName(topology.grid)
                << (topology.toroidal ? " toroidal" : "") << ", p " << p;
    }
}

}  // namespace
