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

MapGrid currentMapGrid() { return {xSizeOfMap, ySizeOfMap, mapTopology()}; }
