/*
 * Computes figures on the map in the process-wide store, which must be filled before any call but
 * deadNodes and neighbourCount. One search per chunk gives measureQuality both best nodes of a
 * record, and nodesAdjacent judges the pair. hitCounts asks for winners alone, and its result is
 * the input of deadNodes. uMatrix needs no records, only the stored weights and grid. The
 * functions that sum distances hold the defined arithmetic while they do so.
 */
#include "maps/map_measures.h"

#include <algorithm>
#include <cmath>

#include "defined_arithmetic.h"
#include "map_access.h"
#include "map_grid.h"

int neighbourCount(Adjacency adjacency, const MapTopology& topology) {
    if (topology.grid == GridShape::hexagonal) return 6;
    return adjacency == Adjacency::box ? 8 : 4;
}

bool nodesAdjacent(int a, int b, Adjacency adjacency) {
    const MapGrid grid = currentMapGrid();
    if (a == b) return false;
    // Four times the squared distance is compared, so 4 stands for a distance of 1.
    if (grid.topology.grid == GridShape::hexagonal) return grid.fourSquaredDistance(a, b) == 4;
    const int columns = grid.columns;
    // A node number splits into row and column by the column count: with 5 columns, node 7 is row
    // 1, column 2 and node 13 is row 2, column 3. They are one row and one column apart, so
    // adjacent for box (the larger is 1) but not for rowOrColumn (the sum is 2).
    const int rows = grid.rowSteps(a / columns, b / columns), steps = grid.columnSteps(a % columns, b % columns);
    if (adjacency == Adjacency::box) return std::max(rows, steps) == 1;
    return rows + steps == 1;
}

MapQuality measureQuality(const double* const* records, std::size_t count, const ProgressReport& progress,
                          Adjacency adjacency) {
    const DefinedArithmetic arithmetic;
    // Chunks keep the progress report moving and the scratch arrays small.
    constexpr std::size_t chunk = 4096;
    double distanceSum = 0.0;
    long long misplaced = 0;
    for (std::size_t start = 0; start < count; start += chunk) {
        const std::size_t n = std::min(chunk, count - start);
        const BestNodes best = findBestNodes(records + start, n);
        for (std::size_t r = 0; r < n; ++r) {
            // The search numbers its results from the chunk's start, the records from the whole
            // set's, hence start + r here and plain r for the winner.
            distanceSum = distanceSum + distanceToNode(records[start + r], best.winners[r]);
            // A negative runner-up means there is no second node; testing it first keeps it out of
            // nodesAdjacent and leaves the record uncounted.
            if (best.runnersUp[r] >= 0 && !nodesAdjacent(best.winners[r], best.runnersUp[r], adjacency)) ++misplaced;
        }
        // Reports the running total, not the chunk: 10000 records give 4096, 8192, 10000.
        if (progress) progress(static_cast<long long>(start + n));
    }
    MapQuality quality;
    // A count of 0 would make both quotients 0/0, hence the demand for at least one record.
    quality.quantizationError = distanceSum / static_cast<double>(count);
    quality.topographicError = static_cast<double>(misplaced) / static_cast<double>(count);
    return quality;
}

std::vector<double> uMatrix() {
    const DefinedArithmetic arithmetic;
    const MapGeometry map = mapGeometry();
    std::vector<double> values(static_cast<std::size_t>(map.nodes()), 0.0);
    if (!mapTopology().isPlain()) {
        const MapGrid grid = currentMapGrid();
        for (long long node = 0; node < map.nodes(); ++node) {
            const std::vector<int> around = grid.neighbours(static_cast<int>(node), true);
            double sum = 0.0;
            for (int other : around) sum = sum + distanceToNode(nodeVector(node), other);
            values[static_cast<std::size_t>(node)] = around.empty() ? 0.0 : sum / static_cast<double>(around.size());
        }
        return values;
    }
    // The plain grid: the same four nodes in the same order, without a list per node.
    const int steps[4][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
    for (int i = 0; i < map.rows; ++i) {
        for (int j = 0; j < map.columns; ++j) {
            const long long node = static_cast<long long>(i) * map.columns + j;
            double sum = 0.0;
            int neighbours = 0;
            for (const auto& step : steps) {
                const int ni = i + step[0], nj = j + step[1];
                // Positions off the map are skipped, not wrapped, and the mean divides by the
                // neighbours found: on a 3 by 3 map a corner has 2, an edge node 3, the centre 4.
                if (ni < 0 || ni >= map.rows || nj < 0 || nj >= map.columns) continue;
                sum = sum + distanceToNode(nodeVector(node), static_cast<long long>(ni) * map.columns + nj);
                ++neighbours;
            }
            values[static_cast<std::size_t>(node)] = neighbours > 0 ? sum / neighbours : 0.0;
        }
    }
    return values;
}

std::vector<long long> hitCounts(const double* const* records, std::size_t count) {
    std::vector<long long> hits(static_cast<std::size_t>(mapGeometry().nodes()), 0);
    // Each winner is used as an index unchecked, so it must be a node number of the stored map.
    for (int winner : findWinnerNodes(records, count)) ++hits[static_cast<std::size_t>(winner)];
    return hits;
}

std::vector<int> deadNodes(const std::vector<long long>& hits) {
    std::vector<int> dead;
    for (std::size_t node = 0; node < hits.size(); ++node)
        if (hits[node] == 0) dead.push_back(static_cast<int>(node));
    return dead;
}
