// The reference loops: parallel loops over map rows with a static split,
// every sum formed by one thread in the fixed order (components by index,
// records by file and then file order, source nodes row-major), so the
// result is the same on any number of threads. The engine (engine.h) is
// checked against them.
#include "training.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "data_files.h"
#include "defined_arithmetic.h"
#include "engine.h"
#include "kind_spread.h"
#include "map_grid.h"
#include "map_kind.h"
#include "map_store.h"
#include "nan_sums.h"
#include "parameters.h"

// With Beta 3 the radii of successive iterations are 3, 2, 1, 0, 0 and so on.
int neighbor(int t) {
    const long long h = static_cast<long long>(Beta) - t;
    return h > 0 ? static_cast<int>(h) : 0;
}

// In a run of 100 iterations the rate is 0.6 at t = 0 and 0.3 at t = 50; at t = 99 the formula
// gives 0.006, which is raised to 0.01.
double alpha(int t) {
    const double q = static_cast<double>(t) / static_cast<double>(NumberOfIteration);
    const double x = (1.0 - q) * 0.6;
    return x > 0.01 ? x : 0.01;
}

// Under the linear schedule, a start radius of 4, an end radius of 0 and 5 iterations give 4, 3,
// 2, 1, 0.
double neighbourhoodRadius(int t) {
    const TrainingKind& kind = trainingKind();
    double r = neighbor(t);
    if (kind.schedule == RadiusSchedule::linear) {
        // A run of one iteration would divide 0 by 0 below.
        if (NumberOfIteration <= 1) {
            r = kind.startRadius;
        } else {
            const double q = static_cast<double>(t) / static_cast<double>(NumberOfIteration - 1);
            const double span = kind.endRadius - kind.startRadius;
            const double step = span * q;
            r = kind.startRadius + step;
        }
    }
    return r > 0.0 ? r : 0.0;
}

int boxRadius(int t) {
    if (trainingKind().schedule == RadiusSchedule::steps) return neighbor(t);
    // The cap comes before the cast, because converting a double beyond the range of int is
    // undefined.
    return static_cast<int>(std::min(std::floor(neighbourhoodRadius(t)), 1073741824.0));
}

// The distances are formed in parallel, each node's sum by one thread, and the minimum is then
// sought by the calling thread alone, so ties do not depend on the number of threads. DD is shared
// working space: two calls must not run at the same time.
void selectNode(const double* record, int& winnerRow, int& winnerColumn) {
    const DefinedArithmetic arithmetic;
    const int rows = xSizeOfMap;
    const int columns = ySizeOfMap;
    const int dimension = DIMENSION;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) DD[i][j] = 0.0;
    winnerRow = 0;
    winnerColumn = 0;
#pragma omp parallel
    {
        // Each thread of the team holds its own object while it computes, besides the caller's at
        // the top of the function.
        const DefinedArithmetic threadArithmetic;
#pragma omp for schedule(static)
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < columns; ++j) {
                const double* weights = ww[i][j];
                double sum = DD[i][j];
                for (int k = 0; k < dimension; ++k) {
                    const double d = record[k] - weights[k];
                    sum = sum + d * d;
                }
                DD[i][j] = sum;
            }
        }
    }
    if (rows <= 0 || columns <= 0) return;
    double minimum = DD[0][0];
    for (int i = 0; i < rows; ++i) {
        for (int j = (i == 0 ? 1 : 0); j < columns; ++j) {
            // Being strict, the comparison keeps the earlier of two equal distances. It is false
            // for NaN on either side, so a NaN taken from node (0, 0) is never replaced and a
            // later one is never chosen.
            if (minimum > DD[i][j]) {
                winnerRow = i;
                winnerColumn = j;
                minimum = DD[i][j];
            }
        }
    }
}

namespace {

// The spread of a kind that is not plain, word for word its rule
// (docs/map-kinds.md, "How each kind trains"): for each target node p, its
// sources s in ascending node order.
void referenceKindSpread(int t) {
    const DefinedArithmetic arithmetic;
    const MapGrid grid = currentMapGrid();
    checkGridTrains(grid);
    const int rows = grid.rows;
    const int columns = grid.columns;
    const int dimension = DIMENSION;
    const long long nodes = static_cast<long long>(rows) * columns;
    const Neighbourhood neighbourhood = trainingKind().neighbourhood;
    const bool hexagonal = grid.topology.grid == GridShape::hexagonal;
    const double r = neighbourhoodRadius(t);
    const int h = boxRadius(t);
    std::vector<double>& weighted = weightedCounts();
    // Reset for every kind, before the early return, so that no counts of an earlier iteration or
    // map size remain; the box and the bubble leave the zeros in place.
    weighted.assign(static_cast<std::size_t>(nodes), 0.0);
    // With no components there is no cc[i][j][0] for the gaussian to read.
    if (dimension <= 0) return;
    // Whether source s is in target p's box or bubble.
    const auto within = [&](int p, int s) {
        const int rowSteps = grid.rowSteps(p / columns, s / columns);
        const int columnSteps = grid.columnSteps(p % columns, s % columns);
        if (hexagonal) {
            const double radius = neighbourhood == Neighbourhood::box ? static_cast<double>(h) : r;
            // Both sides are four times a squared distance, so no root is needed: a radius of 1
            // admits values up to 4.
            return static_cast<double>(grid.fourSquaredDistance(p, s)) <= 4.0 * (radius * radius);
        }
        if (neighbourhood == Neighbourhood::box) return rowSteps <= h && columnSteps <= h;
        // On the rectangular grid the bubble is a square too, but with a fractional radius: r =
        // 1.5 takes in nodes up to 1 step away.
        return static_cast<double>(std::max(rowSteps, columnSteps)) <= r;
    };
    // The gaussian is exp(-d^2 / (2 r^2)) with both parts multiplied by four, since column offsets
    // come doubled. A row step therefore counts 4 units, or 3 on the hexagonal grid, whose rows
    // lie sqrt(3)/2 apart. For r = 1 and two rectangular row steps the exponent is -(4 * 4) / 8 =
    // -2.
    const double b = 8.0 * (r * r);
    const long long rowUnits = hexagonal ? 3 : 4;
#pragma omp parallel
    {
        const DefinedArithmetic threadArithmetic;
        std::vector<double> inner(static_cast<std::size_t>(dimension));
#pragma omp for schedule(static)
        // The loop runs over targets, not sources: each thread writes only its own nodes' dw, cw
        // and weighted entries, so no locking is needed, and each target adds its sources in the
        // same order under any split.
        for (int p = 0; p < static_cast<int>(nodes); ++p) {
            const int i = p / columns;
            const int j = p % columns;
            double* sum = dw[i][j];
            int* count = cw[i][j];
            for (int k = 0; k < dimension; ++k) {
                sum[k] = 0.0;
                count[k] = 0;
            }
            if (neighbourhood != Neighbourhood::gaussian) {
                for (int s = 0; s < static_cast<int>(nodes); ++s) {
                    if (!within(p, s)) continue;
                    const double* source = dd[s / columns][s % columns];
                    const int* sourceCount = cc[s / columns][s % columns];
                    for (int k = 0; k < dimension; ++k) {
                        sum[k] = sum[k] + source[k];
                        count[k] = count[k] + sourceCount[k];
                    }
                }
                continue;
            }
            // Dividing by b would give 0 / 0 at the target itself, so the node takes just its own
            // sums and count.
            if (!(b > 0.0)) {  // r = 0, or 8 r^2 rounds to 0.0
                for (int k = 0; k < dimension; ++k) sum[k] = dd[i][j][k];
                weighted[static_cast<std::size_t>(p)] = static_cast<double>(cc[i][j][0]);
                continue;
            }
            double weight = 0.0;
            // The weight is a product of a row factor and a column factor. Each source row is
            // summed into inner first and scaled once; scaling every term by the full product
            // instead would round differently.
            for (int si = 0; si < rows; ++si) {
                const long long rowSteps = grid.rowSteps(i, si);
                const double rowFactor = std::exp(-static_cast<double>(rowUnits * rowSteps * rowSteps) / b);
                // A factor that has underflowed to 0 must be skipped, not multiplied: 0 times an
                // infinite or NaN sum is NaN and would spoil distant targets.
                if (rowFactor == 0.0) continue;
                std::fill(inner.begin(), inner.end(), 0.0);
                double innerWeight = 0.0;
                for (int sj = 0; sj < columns; ++sj) {
                    const long long offset = grid.doubledColumnOffset(i, j, si, sj);
                    const double columnFactor = std::exp(-static_cast<double>(offset * offset) / b);
                    if (columnFactor == 0.0) continue;
                    for (int k = 0; k < dimension; ++k) inner[k] = inner[k] + columnFactor * dd[si][sj][k];
                    // Component 0 speaks for the whole node, because a record raises the counts of
                    // all components together.
                    innerWeight = innerWeight + columnFactor * static_cast<double>(cc[si][sj][0]);
                }
                for (int k = 0; k < dimension; ++k) sum[k] = sum[k] + rowFactor * inner[k];
                weight = weight + rowFactor * innerWeight;
            }
            weighted[static_cast<std::size_t>(p)] = weight;
        }
    }
}

}  // namespace

void referenceCalculateChange(int t) {
    const DefinedArithmetic arithmetic;
    const int rows = xSizeOfMap;
    const int columns = ySizeOfMap;
    const int dimension = DIMENSION;

#pragma omp parallel for schedule(static)
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            for (int k = 0; k < dimension; ++k) {
                dd[i][j][k] = 0.0;
                dw[i][j][k] = 0.0;
                cc[i][j][k] = 0;
                cw[i][j][k] = 0;
            }
        }
    }

    // A map of no node has no node (0, 0) to take the records.
    const bool mapHasNodes = rows > 0 && columns > 0;
    // Records are taken one at a time, and only the search inside selectNode is parallel, so each
    // winner's sum grows in file and record order.
    for (int f = 0; f < numberOfFiles; ++f) {
        for (int r = 0; r < numberOfData[f]; ++r) {
            const double* record = input[f][r];
            int winnerRow = 0;
            int winnerColumn = 0;
            selectNode(record, winnerRow, winnerColumn);
            if (!mapHasNodes) continue;
            double* sum = dd[winnerRow][winnerColumn];
            int* count = cc[winnerRow][winnerColumn];
            for (int k = 0; k < dimension; ++k) {
                sum[k] = addKeepingSumNaN(sum[k], record[k]);
                count[k] += 1;
            }
        }
    }

    // The loops below know only the box on a plain map; any other kind or topology takes its
    // spread from the same dd and cc.
    if (!trainingKind().isPlain() || !mapTopology().isPlain()) {
        referenceKindSpread(t);
        return;
    }
    // Held in 64 bits so that i + h + 1 cannot overflow when Beta is near the largest int.
    const long long h = neighbor(t);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            // The box is clipped to the map: with h = 2, row 1 of 5 reaches rows 0 to 3, that is
            // firstRow 0 and endRow 4.
            const int firstRow = static_cast<int>(std::max<long long>(i - h, 0));
            const int endRow = static_cast<int>(std::min<long long>(i + h + 1, rows));
            const int firstColumn = static_cast<int>(std::max<long long>(j - h, 0));
            const int endColumn = static_cast<int>(std::min<long long>(j + h + 1, columns));
            const double* sourceSum = dd[i][j];
            const int* sourceCount = cc[i][j];
#pragma omp parallel
            {
                const DefinedArithmetic threadArithmetic;
#pragma omp for schedule(static)
                // Threads share the target rows of one source, and the region ends before the next
                // source starts, so every target receives its sources in row-major order.
                for (int ti = firstRow; ti < endRow; ++ti) {
                    for (int tj = firstColumn; tj < endColumn; ++tj) {
                        double* targetSum = dw[ti][tj];
                        int* targetCount = cw[ti][tj];
                        for (int k = 0; k < dimension; ++k) {
                            targetSum[k] = targetSum[k] + sourceSum[k];
                            targetCount[k] = targetCount[k] + sourceCount[k];
                        }
                    }
                }
            }
        }
    }
}

// Call it once per iteration, after the spread: it works from the sums and counts left there, and
// a second call would move the weights again.
void changeWeight(int t) {
    // One update for every kind: under the box and the bubble with the
    // falling rate it is the defined one, step for step (m = dw / c,
    // d = m - w, e = d * alpha(t), e + w), from the integer counts. The
    // rate too is computed in the defined arithmetic.
    const DefinedArithmetic arithmetic;
    const TrainingKind& kind = trainingKind();
    updateKindWeights(kind.neighbourhood, kind.rate, alpha(t));
}

void calculateChange(int t) {
    const DefinedArithmetic arithmetic;
    // The winners of each file, kept from call to call: the next iteration
    // starts its search from them (the map moves little between two).
    static std::vector<std::vector<int>> winners;
    winners.resize(static_cast<std::size_t>(std::max(numberOfFiles, 0)));
    clearWinnerSums();  // spreadSums writes all of dw and cw
    for (int f = 0; f < numberOfFiles; ++f) {
        const std::size_t count = static_cast<std::size_t>(numberOfData[f]);
        std::vector<int>& won = winners[static_cast<std::size_t>(f)];
        // Sizes differ on the first call or when a file's record count has changed; there are then
        // no usable guesses and the search starts afresh. Otherwise the array serves as guesses
        // and result at once. Guesses may be stale: the engine's tests require the same winners
        // even from guesses out of range.
        if (won.size() == count) {
            findWinnersFrom(input[f], count, won.data(), won.data());
        } else {
            won.resize(count);
            findWinners(input[f], count, won.data());
        }
        sumWinners(input[f], count, won.data());
    }
    // Must wait until all files are summed, since the spread reads the finished dd and cc.
    spreadNeighbourhood(t);
}

// The choice rests on the same test as in referenceCalculateChange; change both together, or the
// engine and its reference will follow different rules.
void spreadNeighbourhood(int t) {
    if (trainingKind().isPlain() && mapTopology().isPlain())
        spreadSums(neighbor(t));
    else
        spreadKindSums(currentMapGrid(), trainingKind().neighbourhood, neighbourhoodRadius(t), boxRadius(t));
}
