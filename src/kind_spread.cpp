// The spread of every kind, in the sum orders of docs/map-kinds.md ("How
// each kind trains"):
// - the box and the bubble: each target's sum over its neighbourhood's
//   sources in ascending node order, one running sum, a component per
//   vector lane; only the sources that won a record are added
//   (docs/winner-search.md, "Empty sources");
// - the gaussian: separable, a column pass (each source row's inner sum for
//   each target column, and on a hexagonal grid for each parity of the
//   target's row, since odd rows lie half a node to the right) and a row
//   pass (each target's sum over the source rows of those inner sums), both
//   ascending, both cut where the factor underflows to 0.0.
// The neighbourhood of a target is, for each source row, one ascending
// stretch of source columns (two where a toroidal map wraps), found from
// the widest doubled column offset that the neighbourhood allows at that
// row distance.
#include "kind_spread.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "defined_arithmetic.h"
#include "engine.h"
#include "map_store.h"
#include "parameters.h"
#include "run_error.h"
#include "work_split.h"

namespace {

std::vector<double> gaussianCounts;

// Elementary steps per thread of the spread (as spreadSums's).
constexpr double spreadGrain = 1 << 16;

// The box and the bubble take every source, won or not, once at least one
// node in this many won a record (as spreadSums).
constexpr long long sparseShare = 4;

long long floorHalf(long long x) { return x >= 0 ? x / 2 : -((1 - x) / 2); }
long long ceilHalf(long long x) { return -floorHalf(-x); }

// Rows or columns first .. end - 1.
struct Stretch {
    int first = 0;
    int end = 0;
};

// The indices of [0, size) within [low, high], or on a toroidal map those
// whose image in [low, high] is (so within its circular distance):
// ascending, in at most two stretches. Returns how many.
int stretchesOf(long long low, long long high, int size, bool toroidal, Stretch out[2]) {
    if (low > high || size <= 0) return 0;
    if (!toroidal) {
        low = std::max<long long>(low, 0);
        high = std::min<long long>(high, size - 1);
        if (low > high) return 0;
        out[0] = {static_cast<int>(low), static_cast<int>(high + 1)};
        return 1;
    }
    if (high - low + 1 >= size) {
        out[0] = {0, size};
        return 1;
    }
    const int a = static_cast<int>((low % size + size) % size);
    const int b = static_cast<int>((high % size + size) % size);
    if (a <= b) {
        out[0] = {a, b + 1};
        return 1;
    }
    out[0] = {0, b + 1};
    out[1] = {a, size};
    return 2;
}

// The source columns j' of a target in column j whose doubled column offset
// |2 (j - j') + shift| (wrapped on a toroidal map) is at most `widest`.
int columnStretches(int j, int shift, long long widest, int columns, bool toroidal, Stretch out[2]) {
    const long long centre = 2LL * j + shift;
    return stretchesOf(ceilHalf(centre - widest), floorHalf(centre + widest), columns, toroidal, out);
}

// The shift of a hexagonal grid's odd rows between a target row and a
// source row, in half nodes (0 on a rectangular grid).
int rowShift(const MapGrid& grid, int targetRow, int sourceRow) {
    return grid.topology.grid == GridShape::hexagonal ? (targetRow & 1) - (sourceRow & 1) : 0;
}

int largestRowSteps(const MapGrid& grid) { return grid.topology.toroidal ? grid.rows / 2 : grid.rows - 1; }

// A radius no smaller than any grid distance of the map: beyond it every
// neighbourhood is the whole map.
double clampedRadius(const MapGrid& grid, double radius) {
    if (!(radius > 0.0)) return 0.0;
    return std::min(radius, static_cast<double>(grid.rows) + static_cast<double>(grid.columns));
}

// For each row distance 0 .. (the last that has any), the widest doubled
// column offset of the box or the bubble there. Rectangular: every source
// within h rows and h columns (the bubble's max-norm distance at most r is
// the same as at most floor(r)). Hexagonal: the bubble of radius rho, the
// sources with (2 dx)^2 + 3 di^2 <= 4 rho^2, compared in double as written.
std::vector<long long> fullWidths(const MapGrid& grid, Neighbourhood neighbourhood, double radius, int steps) {
    const double rho = neighbourhood == Neighbourhood::box ? clampedRadius(grid, steps) : clampedRadius(grid, radius);
    std::vector<long long> widest;
    const int last = largestRowSteps(grid);
    if (grid.topology.grid == GridShape::rectangular) {
        const long long h = static_cast<long long>(std::floor(rho));
        for (long long rs = 0; rs <= std::min<long long>(h, last); ++rs) widest.push_back(2 * h);
        return widest;
    }
    const double limit = 4.0 * (rho * rho);
    const auto inside = [&](long long d, long long rs) { return static_cast<double>(d * d + 3 * rs * rs) <= limit; };
    for (long long rs = 0; rs <= last && inside(0, rs); ++rs) {
        long long d = static_cast<long long>(std::sqrt(std::max(0.0, limit - static_cast<double>(3 * rs * rs))));
        d = std::min<long long>(d, 2LL * grid.columns);
        while (d > 0 && !inside(d, rs)) --d;
        while (d < 2LL * grid.columns && inside(d + 1, rs)) ++d;
        widest.push_back(d);
    }
    return widest;
}

// The columns of each row whose node won a record, ascending: row i's are
// columnsOf[i * columns .. + wonInRow[i]).
struct WinningSources {
    std::vector<int> columnsOf;
    std::vector<int> wonInRow;

    void find(int rows, int columns, const int* counts, std::size_t dimension) {
        columnsOf.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
        wonInRow.assign(static_cast<std::size_t>(rows), 0);
        for (int i = 0; i < rows; ++i) {
            int* row = columnsOf.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(columns);
            int won = 0;
            for (int j = 0; j < columns; ++j)
                if (counts[(static_cast<std::size_t>(i) * static_cast<std::size_t>(columns) + j) * dimension] != 0)
                    row[won++] = j;
            wonInRow[static_cast<std::size_t>(i)] = won;
        }
    }

    // Row i's winning columns within [first, end).
    std::pair<const int*, const int*> within(int i, int columns, Stretch s) const {
        const int* row = columnsOf.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(columns);
        const int* rowEnd = row + wonInRow[static_cast<std::size_t>(i)];
        const int* from = std::lower_bound(row, rowEnd, s.first);
        return {from, std::lower_bound(from, rowEnd, s.end)};
    }
};

// The box or the bubble: each target's one running sum over its sources.
// Where most sources won a record, neighbouring targets of a row whose
// neighbourhoods lie inside the map's columns (no edge cuts them, none
// wraps) are summed together: target j + t's sources are target j's, t
// columns to the right, so one list of target j's sources serves them all,
// target j + t's component k in lane t * dimension + k. Such a list holds
// every source, won or not (a source that won nothing adds +0.0, which
// changes no sum); the other targets add their winning sources alone.
void spreadFull(const MapGrid& grid, const std::vector<long long>& widest, const WinningSources& winning) {
    const int rows = grid.rows;
    const int columns = grid.columns;
    const bool toroidal = grid.topology.toroidal;
    const std::size_t dimension = static_cast<std::size_t>(DIMENSION);
    const long long nodes = static_cast<long long>(rows) * columns;
    const double* sources = dd[0][0];
    const int* counts = cc[0][0];
    double* sums = dw[0][0];
    int* spread = cw[0][0];
    const long long reach = static_cast<long long>(widest.size()) - 1;
    double area = 0;
    for (long long w : widest) area += static_cast<double>(std::min<long long>(w + 1, columns));
    const double work = static_cast<double>(nodes) * static_cast<double>(dimension) * area;
    const KindSumKernel kindSums = kernelTable(distancePath()).kindSums;
    long long won = 0;
    for (int w : winning.wonInRow) won += w;
    // Some 32 lanes a group: enough independent sums to keep the adders busy.
    const long long groupTargets = won * sparseShare >= nodes ? std::max<long long>(1, 32 / static_cast<long long>(dimension)) : 1;
    // The counts of each row's columns before column c, for the groups.
    static std::vector<long long> before;
    const std::size_t width = static_cast<std::size_t>(columns) + 1;
    if (groupTargets > 1) {
        before.resize(static_cast<std::size_t>(rows) * width);
        for (int i = 0; i < rows; ++i) {
            long long* line = before.data() + static_cast<std::size_t>(i) * width;
            line[0] = 0;
            for (int j = 0; j < columns; ++j)
                line[j + 1] = line[j] + counts[(static_cast<std::size_t>(i) * static_cast<std::size_t>(columns) + j) * dimension];
        }
    }
#pragma omp parallel if (teamPays(work, spreadGrain))
    {
        const DefinedArithmetic threadArithmetic;
        std::vector<const double*> taken;  // a sum's sources, in order
#pragma omp for schedule(dynamic, 1)
        for (int i = 0; i < rows; ++i) {
            Stretch sourceRows[2];
            const int rowParts = stretchesOf(i - reach, i + reach, rows, toroidal, sourceRows);
            // The target columns whose neighbourhoods lie inside the map's
            // columns in every source row: source columns j + low .. j + high.
            long long firstInside = 0, lastInside = columns - 1;
            for (int part = 0; part < rowParts; ++part) {
                for (int si = sourceRows[part].first; si < sourceRows[part].end; ++si) {
                    const long long w = widest[static_cast<std::size_t>(grid.rowSteps(i, si))];
                    const int shift = rowShift(grid, i, si);
                    firstInside = std::max(firstInside, -ceilHalf(shift - w));
                    lastInside = std::min(lastInside, columns - 1 - floorHalf(shift + w));
                }
            }
            for (int j = 0; j < columns;) {
                const long long n = static_cast<long long>(i) * columns + j;
                const long long group = std::min<long long>(groupTargets, lastInside - j + 1);
                if (j >= firstInside && group > 1) {
                    taken.clear();
                    long long count[32] = {};
                    for (int part = 0; part < rowParts; ++part) {
                        for (int si = sourceRows[part].first; si < sourceRows[part].end; ++si) {
                            if (winning.wonInRow[static_cast<std::size_t>(si)] == 0) continue;
                            const long long w = widest[static_cast<std::size_t>(grid.rowSteps(i, si))];
                            const int shift = rowShift(grid, i, si);
                            const long long low = j + ceilHalf(shift - w), high = j + floorHalf(shift + w);
                            const double* row = sources + static_cast<std::size_t>(si) * static_cast<std::size_t>(columns) * dimension;
                            for (long long c = low; c <= high; ++c) taken.push_back(row + static_cast<std::size_t>(c) * dimension);
                            const long long* line = before.data() + static_cast<std::size_t>(si) * width;
                            for (long long t = 0; t < group; ++t) count[t] += line[high + t + 1] - line[low + t];
                        }
                    }
                    kindSums(taken.data(), nullptr, taken.size(), static_cast<std::size_t>(group) * dimension,
                             sums + static_cast<std::size_t>(n) * dimension);
                    for (long long t = 0; t < group; ++t)
                        std::fill(spread + static_cast<std::size_t>(n + t) * dimension,
                                  spread + static_cast<std::size_t>(n + t + 1) * dimension, static_cast<int>(count[t]));
                    j += static_cast<int>(group);
                    continue;
                }
                taken.clear();
                long long count = 0;
                for (int part = 0; part < rowParts; ++part) {
                    for (int si = sourceRows[part].first; si < sourceRows[part].end; ++si) {
                        if (winning.wonInRow[static_cast<std::size_t>(si)] == 0) continue;
                        const long long w = widest[static_cast<std::size_t>(grid.rowSteps(i, si))];
                        Stretch sourceColumns[2];
                        const int columnParts =
                            columnStretches(j, rowShift(grid, i, si), w, columns, toroidal, sourceColumns);
                        for (int c = 0; c < columnParts; ++c) {
                            const auto [from, to] = winning.within(si, columns, sourceColumns[c]);
                            for (const int* sj = from; sj < to; ++sj) {
                                const std::size_t s = static_cast<std::size_t>(si) * static_cast<std::size_t>(columns) +
                                                      static_cast<std::size_t>(*sj);
                                taken.push_back(sources + s * dimension);
                                count += counts[s * dimension];
                            }
                        }
                    }
                }
                kindSums(taken.data(), nullptr, taken.size(), dimension, sums + static_cast<std::size_t>(n) * dimension);
                std::fill(spread + static_cast<std::size_t>(n) * dimension,
                          spread + static_cast<std::size_t>(n + 1) * dimension, static_cast<int>(count));
                ++j;
            }
        }
    }
}

// The gaussian's inner sums, kept from call to call: for each target row
// parity (one on a rectangular grid), source row and target column, the
// components and then the count.
std::vector<double> innerSums;

void spreadGaussian(const MapGrid& grid, double radius, const WinningSources& winning) {
    const int rows = grid.rows;
    const int columns = grid.columns;
    const bool toroidal = grid.topology.toroidal;
    const bool hexagonal = grid.topology.grid == GridShape::hexagonal;
    const std::size_t dimension = static_cast<std::size_t>(DIMENSION);
    const long long nodes = static_cast<long long>(rows) * columns;
    const double* sources = dd[0][0];
    const int* counts = cc[0][0];
    double* sums = dw[0][0];
    std::fill(cw[0][0], cw[0][0] + static_cast<std::size_t>(nodes) * dimension, 0);
    gaussianCounts.resize(static_cast<std::size_t>(nodes));
    const double b = 8.0 * (radius * radius);
    if (!(b > 0.0)) {
        // The node alone: a radius of 0, or one so small that 8 r^2 is 0.0
        // (below some 1e-162), where the factor of d = 0 would be 0 / 0.
        std::copy(sources, sources + static_cast<std::size_t>(nodes) * dimension, sums);
        for (long long n = 0; n < nodes; ++n)
            gaussianCounts[static_cast<std::size_t>(n)] = static_cast<double>(counts[static_cast<std::size_t>(n) * dimension]);
        return;
    }
    // The factors, once, serially: every thread reads the same bits.
    const long long rowUnits = hexagonal ? 3 : 4;
    std::vector<double> rowFactor, columnFactor;
    for (long long rs = 0; rs <= largestRowSteps(grid); ++rs) {
        const double f = std::exp(-static_cast<double>(rowUnits * rs * rs) / b);
        if (f == 0.0) break;  // and so for every farther row
        rowFactor.push_back(f);
    }
    for (long long d = 0; d <= 2LL * columns; ++d) {
        const double f = std::exp(-static_cast<double>(d * d) / b);
        if (f == 0.0) break;
        columnFactor.push_back(f);
    }
    const long long rowReach = static_cast<long long>(rowFactor.size()) - 1;
    const long long widest = static_cast<long long>(columnFactor.size()) - 1;
    const int parities = hexagonal ? 2 : 1;
    const std::size_t stride = dimension + 1;
    innerSums.resize(static_cast<std::size_t>(parities) * static_cast<std::size_t>(nodes) * stride);
    // Column by column: a target's row pass reads its column's inner sums
    // row after row, and the targets of one column share them.
    const auto inner = [&](int parity, int row, int column) {
        return innerSums.data() +
               ((static_cast<std::size_t>(parity) * static_cast<std::size_t>(columns) +
                 static_cast<std::size_t>(column)) *
                    static_cast<std::size_t>(rows) +
                static_cast<std::size_t>(row)) *
                   stride;
    };
    const double reachColumns = static_cast<double>(std::min<long long>(widest + 1, columns));
    const double reachRows = static_cast<double>(std::min<long long>(2 * rowReach + 1, rows));
    const double work =
        static_cast<double>(nodes) * static_cast<double>(stride) * (parities * reachColumns + reachRows);
    const long long items = static_cast<long long>(parities) * nodes;
    const KindSumKernel kindSums = kernelTable(distancePath()).kindSums;
#pragma omp parallel if (teamPays(work, spreadGrain))
    {
        const DefinedArithmetic threadArithmetic;
        // A sum's terms, in order: where each source lies and its factor.
        std::vector<const double*> taken;
        std::vector<double> factors;
        std::vector<double> counted;  // the column pass's counts, as doubles
        std::vector<double> out(stride);
        // The column pass: inner(i', j) over source columns ascending.
#pragma omp for schedule(dynamic, 64)
        for (long long item = 0; item < items; ++item) {
            const int parity = static_cast<int>(item / nodes);
            const int si = static_cast<int>(item % nodes / columns);
            const int j = static_cast<int>(item % columns);
            if (winning.wonInRow[static_cast<std::size_t>(si)] == 0) continue;  // never read
            double* sum = inner(parity, si, j);
            taken.clear();
            factors.clear();
            counted.clear();
            const int shift = hexagonal ? parity - (si & 1) : 0;
            Stretch sourceColumns[2];
            const int parts = columnStretches(j, shift, widest, columns, toroidal, sourceColumns);
            for (int c = 0; c < parts; ++c) {
                const auto [from, to] = winning.within(si, columns, sourceColumns[c]);
                for (const int* sj = from; sj < to; ++sj) {
                    long long offset = std::abs(2LL * (j - *sj) + shift);
                    if (toroidal) offset = std::min<long long>(offset, 2LL * columns - offset);
                    const double f = columnFactor[static_cast<std::size_t>(offset)];
                    const std::size_t s =
                        static_cast<std::size_t>(si) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(*sj);
                    taken.push_back(sources + s * dimension);
                    factors.push_back(f);
                    counted.push_back(static_cast<double>(counts[s * dimension]));
                }
            }
            kindSums(taken.data(), factors.data(), taken.size(), dimension, sum);
            double weight = 0.0;
            for (std::size_t t = 0; t < factors.size(); ++t) weight = weight + factors[t] * counted[t];
            sum[dimension] = weight;
        }
        // The row pass: each target over source rows ascending.
#pragma omp for schedule(dynamic, 64)
        for (long long m = 0; m < nodes; ++m) {
            // Down each column in turn.
            const int i = static_cast<int>(m % rows);
            const int j = static_cast<int>(m / rows);
            const long long n = static_cast<long long>(i) * columns + j;
            const int parity = hexagonal ? (i & 1) : 0;
            taken.clear();
            factors.clear();
            Stretch sourceRows[2];
            const int parts = stretchesOf(i - rowReach, i + rowReach, rows, toroidal, sourceRows);
            for (int part = 0; part < parts; ++part) {
                for (int si = sourceRows[part].first; si < sourceRows[part].end; ++si) {
                    if (winning.wonInRow[static_cast<std::size_t>(si)] == 0) continue;  // inner sums all +0.0
                    taken.push_back(inner(parity, si, j));
                    factors.push_back(rowFactor[static_cast<std::size_t>(grid.rowSteps(i, si))]);
                }
            }
            // The components and the count in one sum of stride lanes.
            kindSums(taken.data(), factors.data(), taken.size(), stride, out.data());
            std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(dimension),
                      sums + static_cast<std::size_t>(n) * dimension);
            gaussianCounts[static_cast<std::size_t>(n)] = out[dimension];
        }
    }
}

}  // namespace

void checkGridTrains(const MapGrid& grid) {
    if (grid.topology.grid == GridShape::hexagonal && grid.topology.toroidal && grid.rows % 2 != 0)
        raiseError(ErrorKind::input, "a toroidal hexagonal map needs an even number of rows, and this one has " +
                                         std::to_string(grid.rows));
}

std::vector<double>& weightedCounts() { return gaussianCounts; }

void spreadKindSums(const MapGrid& grid, Neighbourhood neighbourhood, double radius, int steps) {
    const DefinedArithmetic arithmetic;
    checkGridTrains(grid);
    const long long nodes = static_cast<long long>(grid.rows) * grid.columns;
    if (neighbourhood == Neighbourhood::gaussian) gaussianCounts.assign(static_cast<std::size_t>(nodes), 0.0);
    if (nodes == 0 || DIMENSION <= 0) return;
    if (grid.topology.isPlain() && neighbourhood != Neighbourhood::gaussian) {
        // The trainer's own box: the bubble's max-norm distance at most r is
        // the box of floor(r).
        const int h = neighbourhood == Neighbourhood::box
                          ? steps
                          : static_cast<int>(std::floor(clampedRadius(grid, radius)));
        spreadSums(h);
        return;
    }
    static WinningSources winning;
    winning.find(grid.rows, grid.columns, cc[0][0], static_cast<std::size_t>(DIMENSION));
    if (neighbourhood == Neighbourhood::gaussian)
        spreadGaussian(grid, radius, winning);
    else
        spreadFull(grid, fullWidths(grid, neighbourhood, radius, steps), winning);
}

void updateKindWeights(Neighbourhood neighbourhood, LearningRate learningRate, double rate) {
    const DefinedArithmetic arithmetic;
    const long long nodes = mapNodeCount();
    const std::size_t dimension = static_cast<std::size_t>(DIMENSION);
    if (nodes == 0 || dimension == 0) return;
    const bool weighted = neighbourhood == Neighbourhood::gaussian;
    const bool mean = learningRate == LearningRate::mean;
    const double elements = static_cast<double>(nodes) * static_cast<double>(dimension + 1);
    const int taking = threadsForWork(elements, 1 << 11);
#pragma omp parallel if (taking > 1)
    {
        const DefinedArithmetic threadArithmetic;
        const TeamBlock mine = teamBlock(nodes, taking);
        for (long long n = mine.first; n < mine.end; ++n) {
            double* weights = ww[0][0] + static_cast<std::size_t>(n) * dimension;
            const double* sum = dw[0][0] + static_cast<std::size_t>(n) * dimension;
            const int* count = cw[0][0] + static_cast<std::size_t>(n) * dimension;
            for (std::size_t k = 0; k < dimension; ++k) {
                const double c = weighted ? gaussianCounts[static_cast<std::size_t>(n)] : static_cast<double>(count[k]);
                if (c == 0.0) continue;
                const double m = sum[k] / c;
                if (mean) {
                    weights[k] = m;
                } else {
                    const double w = weights[k];
                    const double d = m - w;
                    const double e = d * rate;
                    weights[k] = e + w;
                }
            }
        }
    }
}
