#include "map_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "map_store.h"

namespace {

int wrapped(int steps, int size, bool toroidal) {
    steps = std::abs(steps);
    return toroidal ? std::min(steps, size - steps) : steps;
}

}  // namespace

int MapGrid::rowSteps(int row, int otherRow) const { return wrapped(row - otherRow, rows, topology.toroidal); }

int MapGrid::columnSteps(int column, int otherColumn) const {
    return wrapped(column - otherColumn, columns, topology.toroidal);
}

int MapGrid::doubledColumnOffset(int row, int column, int otherRow, int otherColumn) const {
    int doubled = 2 * (column - otherColumn);
    if (topology.grid == GridShape::hexagonal) doubled += (row & 1) - (otherRow & 1);
    doubled = std::abs(doubled);
    return topology.toroidal ? std::min(doubled, 2 * columns - doubled) : doubled;
}

long long MapGrid::fourSquaredDistance(int a, int b) const {
    const int rowA = a / columns, columnA = a % columns;
    const int rowB = b / columns, columnB = b % columns;
    const long long dx = doubledColumnOffset(rowA, columnA, rowB, columnB);
    const long long di = rowSteps(rowA, rowB);
    return dx * dx + (topology.grid == GridShape::hexagonal ? 3 : 4) * di * di;
}

double MapGrid::distance(int a, int b) const {
    if (topology.grid == GridShape::hexagonal) return std::sqrt(static_cast<double>(fourSquaredDistance(a, b))) / 2.0;
    return std::max(rowSteps(a / columns, b / columns), columnSteps(a % columns, b % columns));
}

std::vector<int> MapGrid::neighbours(int node, bool rowOrColumnOnly) const {
    std::vector<int> found;
    const int row = node / columns;
    const int column = node % columns;
    for (int di = -1; di <= 1; ++di) {
        for (int dj = -1; dj <= 1; ++dj) {
            int r = row + di, c = column + dj;
            if (topology.toroidal) {
                r = (r + rows) % rows;
                c = (c + columns) % columns;
            } else if (r < 0 || r >= rows || c < 0 || c >= columns) {
                continue;
            }
            const int other = r * columns + c;
            if (other == node) continue;
            if (topology.grid == GridShape::hexagonal) {
                if (fourSquaredDistance(node, other) != 4) continue;
            } else if (rowOrColumnOnly && di != 0 && dj != 0) {
                continue;
            }
            found.push_back(other);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

double MapGrid::centreX(int node) const {
    const double x = node % columns;
    return topology.grid == GridShape::hexagonal && (node / columns) % 2 == 1 ? x + 0.5 : x;
}

double MapGrid::centreY(int node) const {
    const double y = node / columns;
    return topology.grid == GridShape::hexagonal ? y * (std::sqrt(3.0) / 2.0) : y;
}

namespace {

// A grid distance and the number of ordered node pairs at it.
struct DistanceCount {
    double distance;
    long long pairs;
};

// Every ordered pair of nodes once, as a representative pair and the count
// of pairs that share its distance by translation.
std::vector<DistanceCount> distanceCounts(const MapGrid& grid) {
    std::vector<DistanceCount> counts;
    const int rows = grid.rows, columns = grid.columns;
    const auto node = [&](int row, int column) { return row * columns + column; };
    if (grid.topology.toroidal) {
        // Shifting both nodes by a column, or by two rows (one on a
        // rectangular grid), keeps their distance: the pairs from a node of
        // the first row, and of the second on a hexagonal grid, stand for all.
        const int sourceRows = grid.topology.grid == GridShape::hexagonal && rows > 1 ? 2 : 1;
        const long long repeats = static_cast<long long>(rows / sourceRows) * columns;
        for (int source = 0; source < sourceRows; ++source)
            for (int other = 0; other < rows * columns; ++other)
                counts.push_back({grid.distance(node(source, 0), other), repeats});
        return counts;
    }
    // A flat grid: the pairs of rows (a, b) with a - b = di, by the parity
    // of a where rows' shifts differ, times the pairs of columns with
    // c - d = dj, columns - |dj| of them.
    const bool byParity = grid.topology.grid == GridShape::hexagonal;
    for (int di = -(rows - 1); di <= rows - 1; ++di) {
        const int firstA = std::max(0, di), lastA = std::min(rows - 1, rows - 1 + di);
        for (int parity = 0; parity < (byParity ? 2 : 1); ++parity) {
            // The rows a in [firstA, lastA], of that parity where it matters.
            int a = firstA;
            long long rowPairs = lastA - firstA + 1;
            if (byParity) {
                if ((a & 1) != parity) ++a;
                if (a > lastA) continue;
                rowPairs = (lastA - a) / 2 + 1;
            }
            for (int dj = -(columns - 1); dj <= columns - 1; ++dj) {
                const int c = std::max(0, dj);
                counts.push_back({grid.distance(node(a, c), node(a - di, c - dj)),
                                  rowPairs * (columns - std::abs(dj))});
            }
        }
    }
    return counts;
}

}  // namespace

double gridDistanceQuantile(const MapGrid& grid, double p) {
    if (grid.rows <= 0 || grid.columns <= 0) return 0.0;
    std::vector<DistanceCount> counts = distanceCounts(grid);
    std::sort(counts.begin(), counts.end(),
              [](const DistanceCount& a, const DistanceCount& b) { return a.distance < b.distance; });
    const long long nodes = static_cast<long long>(grid.rows) * grid.columns;
    const double h = static_cast<double>(nodes * nodes - 1) * p;
    const long long low = static_cast<long long>(std::floor(h));
    const double g = h - static_cast<double>(low);
    // The order statistics x_(low + 1) and x_(low + 2), numbered from 1.
    const auto orderStatistic = [&](long long index) {
        long long below = 0;
        for (const DistanceCount& c : counts) {
            below += c.pairs;
            if (index < below) return c.distance;
        }
        return counts.back().distance;
    };
    const double lower = orderStatistic(low);
    if (g == 0.0) return lower;
    const double upper = orderStatistic(low + 1);
    if (upper == lower) return lower;
    return (1.0 - g) * lower + g * upper;
}

MapGrid currentMapGrid() { return {xSizeOfMap, ySizeOfMap, mapTopology()}; }
