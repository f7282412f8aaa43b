/*
 * Measures how well the map in the global weights ww fits a set of records, and how far apart
 * neighbouring nodes lie. The record measures start from findWinners, which gives each record a
 * node number; the U-matrix needs the weights alone. Node numbers run row by row over xSizeOfMap
 * rows and ySizeOfMap columns, and the results use the same order.
 */
#include "map_measures.h"

#include <algorithm>
#include <cmath>

#include "engine.h"
#include "map_store.h"
#include "parameters.h"
#include "progress.h"

bool nodesAdjacent(int a, int b) {
    const int columns = ySizeOfMap;
    // With 5 columns, node 7 is row 1, column 2. Nodes 4 and 5 are consecutive numbers but lie in
    // different rows, at opposite ends, so they are not adjacent.
    const int rowA = a / columns, columnA = a % columns;
    const int rowB = b / columns, columnB = b % columns;
    return std::abs(rowA - rowB) + std::abs(columnA - columnB) == 1;
}

MapQuality measureQuality(const double* const* records, std::size_t count, ProgressBar* progress) {
    // Chunks keep the progress bar moving and the scratch arrays small.
    constexpr std::size_t chunk = 4096;
    std::vector<int> winners(chunk), second(chunk);
    const int dimension = DIMENSION;
    double distanceSum = 0.0;
    long long misplaced = 0;
    for (std::size_t start = 0; start < count; start += chunk) {
        const std::size_t n = std::min(chunk, count - start);
        findWinners(records + start, n, winners.data());
        findRunnersUp(records + start, n, winners.data(), second.data());
        for (std::size_t r = 0; r < n; ++r) {
            // The weights lie in one block in node order, so a node number times the dimension
            // finds its vector without splitting it into row and column.
            const double* weights = ww[0][0] + static_cast<std::size_t>(winners[r]) * dimension;
            distanceSum = distanceSum + std::sqrt(squaredDistance(records[start + r], weights, dimension));
            // A negative runner-up means there is none; such a record does not count as misplaced.
            if (second[r] >= 0 && !nodesAdjacent(winners[r], second[r])) ++misplaced;
        }
        if (progress != nullptr) progress->update(static_cast<long long>(start + n));
    }
    MapQuality quality;
    // Both means divide by count, so the caller must pass at least one record; 0 would give NaN.
    quality.quantizationError = distanceSum / static_cast<double>(count);
    quality.topographicError = static_cast<double>(misplaced) / static_cast<double>(count);
    return quality;
}

std::vector<double> uMatrix() {
    const int rows = xSizeOfMap, columns = ySizeOfMap, dimension = DIMENSION;
    std::vector<double> values(static_cast<std::size_t>(mapNodeCount()), 0.0);
    const int steps[4][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            double sum = 0.0;
            int neighbours = 0;
            for (const auto& step : steps) {
                const int ni = i + step[0], nj = j + step[1];
                // Steps off the grid are skipped and not counted, so a corner of a 2 by 2 map
                // averages over 2 distances.
                if (ni < 0 || ni >= rows || nj < 0 || nj >= columns) continue;
                sum = sum + std::sqrt(squaredDistance(ww[i][j], ww[ni][nj], dimension));
                ++neighbours;
            }
            // A map of a single node has no neighbours and gets 0.
            values[static_cast<std::size_t>(i) * columns + j] = neighbours > 0 ? sum / neighbours : 0.0;
        }
    }
    return values;
}

std::vector<long long> hitCounts(const double* const* records, std::size_t count) {
    std::vector<long long> hits(static_cast<std::size_t>(mapNodeCount()), 0);
    std::vector<int> winners(count);
    findWinners(records, count, winners.data());
    // Each record adds one hit, so the hits sum to count.
    for (int winner : winners) ++hits[static_cast<std::size_t>(winner)];
    return hits;
}
