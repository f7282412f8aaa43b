// The engine divides the work differently from the reference loops but forms
// every sum in the same order: the winner search runs once over all records
// in parallel blocks (the map does not change during it), winner sums are
// gathered per node in record order, and each node's neighbourhood sum is
// added up over its own box in row-major order of sources.
#include "engine.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <omp.h>

#include "defined_arithmetic.h"
#include "map_store.h"
#include "nan_sums.h"
#include "parameters.h"
#include "search/search_chooser.h"

namespace {

DistancePath widestSupportedPath() {
    if (distancePathSupported(DistancePath::avx512)) return DistancePath::avx512;
    if (distancePathSupported(DistancePath::avx2)) return DistancePath::avx2;
    return DistancePath::plain;
}

// The rows and the columns of a node's box: [first, end) of each.
struct Box {
    long long firstRow, endRow, firstColumn, endColumn;
};

Box boxOf(long long row, long long column, long long radius) {
    return {std::max<long long>(row - radius, 0), std::min<long long>(row + radius + 1, xSizeOfMap),
            std::max<long long>(column - radius, 0), std::min<long long>(column + radius + 1, ySizeOfMap)};
}

// Planes of the winner sums, component by component: the sums of a
// component go into a plane with a margin of +0.0 as wide as the radius (no
// wider than the map), so that every target of a row has a box of the same
// shape and neighbouring targets take neighbouring vector lanes (box_sums.h).
struct Planes {
    long long margin = 0;
    int span = 0;                   // columns of every box in the plane
    std::size_t paddedColumns = 0;  // the map's columns rounded up to the kernels' step
    std::size_t stride = 0;         // doubles per plane row
    std::size_t planeSize = 0;      // doubles per plane
    std::size_t perChunk = 0;       // components in the planes at once
    std::vector<double> values;     // kept from call to call; every call writes all it reads

    void shape(long long radius) {
        const int rows = xSizeOfMap;
        const int columns = ySizeOfMap;
        margin = std::min<long long>(radius, columns - 1);
        span = static_cast<int>(2 * margin + 1);
        paddedColumns =
            (static_cast<std::size_t>(columns) + boxSumColumnStep - 1) / boxSumColumnStep * boxSumColumnStep;
        stride = paddedColumns + static_cast<std::size_t>(span);
        planeSize = static_cast<std::size_t>(rows) * stride;
        // Planes of several components at once, some 4 MB in all: few
        // rounds of filling and summing, little memory beside the map arrays.
        perChunk = std::clamp<std::size_t>((std::size_t{4} << 20) / (8 * planeSize), 1,
                                           static_cast<std::size_t>(DIMENSION));
        if (values.size() < perChunk * planeSize) values.resize(perChunk * planeSize);
    }

    double* row(long long k, long long i) {
        return values.data() + static_cast<std::size_t>(k) * planeSize + static_cast<std::size_t>(i) * stride;
    }
};

// The sources that won a record, row by row: their columns (ascending) and
// their winner sums side by side, so that the sparse spread reads them from
// a few hundred kilobytes instead of from all over the map's arrays.
struct WonSources {
    std::vector<int> columnsOf;      // row r's at [start[r], start[r + 1])
    std::vector<std::size_t> start;  // rows + 1 entries
    std::vector<double> values;      // DIMENSION doubles per entry of columnsOf

    std::size_t inRow(long long row) const {
        return start[static_cast<std::size_t>(row) + 1] - start[static_cast<std::size_t>(row)];
    }
    // Entry s of the row's list has its values at this + s * dimension.
    const double* rowValues(long long row, std::size_t dimension) const {
        return values.data() + start[static_cast<std::size_t>(row)] * dimension;
    }
};

// Everything the engine keeps from call to call: its choices, what the
// searches counted, the searches themselves, and the stages' buffers.
struct EngineState {
    const KernelTable* kernels = &kernelTable(widestSupportedPath());
    EngineMethod method = EngineMethod::filtered;
    SearchTally tally;
    SearchChooser searches;
    // The winner sums: the records won per node in the last call, which
    // balance the threads' parts of the nodes.
    std::vector<int> won;
    std::vector<std::size_t> partStart;
    // The spread: the counts' prefix sums, each row's winning columns
    // (row r's from r x columns on, wonInRow[r] of them) and those sources
    // gathered, the planes of the box sums.
    std::vector<long long> prefix;
    std::vector<int> columnsOf, wonInRow;
    WonSources winning;
    Planes planes;
};

EngineState& engine() {
    static EngineState state;
    return state;
}

const KernelTable& kernels() { return *engine().kernels; }

// The spread skips the sources that won nothing once fewer than one node in
// this many won a record.
constexpr long long sparseSpreadShare = 4;

void searchWinners(const double* const* records, std::size_t count, const int* guesses, int* winners) {
    const DefinedArithmetic arithmetic;
    const long long nodes = mapNodeCount();
    if (nodes == 0) {
        std::fill(winners, winners + count, 0);
        return;
    }
    if (count == 0) return;
    EngineState& e = engine();
    const SearchMap map{ww[0][0], nodes, DIMENSION, *e.kernels};
    e.searches.find(map, SearchCall{records, count, guesses, winners}, e.method, e.tally);
}
// Components of the winner sums that one work item of the box sums writes
// (neighbouring components of a node share cache lines), and the columns.
constexpr long long boxSumComponents = 8;

// The neighbourhood sums dw over every box, by planes of components; called
// by every thread of a team.
void spreadComponentSums(Planes& planes, long long radius) {
    const int rows = xSizeOfMap;
    const int columns = ySizeOfMap;
    const std::size_t dimension = static_cast<std::size_t>(DIMENSION);
    const double* sources = dd[0][0];
    double* sums = dw[0][0];
    const BoxSumKernel boxSums = kernels().boxSums;
    const long long columnBlocks = (columns + boxSumColumnStep - 1) / boxSumColumnStep;
    alignas(64) double out[boxSumColumnStep];
    for (std::size_t first = 0; first < dimension; first += planes.perChunk) {
        const long long chunk = static_cast<long long>(std::min(planes.perChunk, dimension - first));
        // The planes' rows: the margins +0.0, the map's columns between.
#pragma omp for schedule(static)
        for (long long line = 0; line < chunk * rows; ++line) {
            const long long k = line / rows;
            const long long i = line % rows;
            double* row = planes.row(k, i);
            const double* source = sources + (static_cast<std::size_t>(i) * columns) * dimension + first + k;
            std::fill(row, row + planes.margin, 0.0);
            for (int j = 0; j < columns; ++j) row[planes.margin + j] = source[static_cast<std::size_t>(j) * dimension];
            std::fill(row + planes.margin + columns, row + planes.stride, 0.0);
        }
        // A work item: one target row, one block of columns, up to eight
        // neighbouring components (so that two threads seldom write one
        // cache line).
        const long long groups = (chunk + boxSumComponents - 1) / boxSumComponents;
#pragma omp for schedule(dynamic, 1)
        for (long long item = 0; item < rows * columnBlocks * groups; ++item) {
            const long long i = item / (columnBlocks * groups);
            const long long block = item / groups % columnBlocks;
            const long long firstK = item % groups * boxSumComponents;
            const long long endK = std::min(firstK + boxSumComponents, chunk);
            const int firstColumn = static_cast<int>(block * boxSumColumnStep);
            const int taken = std::min<int>(boxSumColumnStep, columns - firstColumn);
            const Box b = boxOf(i, 0, radius);
            for (long long k = firstK; k < endK; ++k) {
                boxSums(planes.row(k, b.firstRow) + firstColumn, planes.stride, b.endRow - b.firstRow, taken,
                        planes.span, out);
                double* target =
                    sums + (static_cast<std::size_t>(i) * columns + firstColumn) * dimension + first + k;
                for (int j = 0; j < taken; ++j) target[static_cast<std::size_t>(j) * dimension] = out[j];
            }
        }
    }
}

// The sparse sums of one component block [first, first + width) of one
// target: its box's winning sources, row by row, in row-major order; each
// component in a sum of its own.
template <std::size_t width>
void addWinningSources(double* target, const WonSources& won, std::size_t dimension, std::size_t first,
                       const std::size_t* low, const std::size_t* high, long long boxRows, long long firstRow) {
    double sum[width];
    for (std::size_t k = 0; k < width; ++k) sum[k] = 0.0;
    for (long long r = 0; r < boxRows; ++r) {
        const double* row = won.rowValues(firstRow + r, dimension) + first;
        for (std::size_t s = low[r]; s < high[r]; ++s) {
            const double* source = row + s * dimension;
            for (std::size_t k = 0; k < width; ++k) sum[k] = sum[k] + source[k];
        }
    }
    for (std::size_t k = 0; k < width; ++k) target[first + k] = sum[k];
}

// The neighbourhood sums dw over every box, adding only the sources that won
// a record (docs/winner-search.md, "Empty sources"): a source that won none
// holds +0.0 in every component, and adding +0.0 to a sum that starts at
// +0.0 changes no bit (such a sum is never -0.0). Each target's sum runs over
// its box's winning sources in row-major order, a component in each lane.
// Called by every thread of a team.
void spreadWinningSources(long long radius, const WonSources& won) {
    const int rows = xSizeOfMap;
    const int columns = ySizeOfMap;
    const std::size_t dimension = static_cast<std::size_t>(DIMENSION);
    const int* columnsOf = won.columnsOf.data();
    double* sums = dw[0][0];
    std::vector<std::size_t> low, high;
#pragma omp for schedule(dynamic, 1)
    for (int i = 0; i < rows; ++i) {
        const Box b = boxOf(i, 0, radius);
        const long long boxRows = b.endRow - b.firstRow;
        // For each source row of the box, its winning sources that lie
        // within the target's columns: [low, high) of the row's list, moving
        // right with the target.
        low.assign(static_cast<std::size_t>(boxRows), 0);
        high.assign(static_cast<std::size_t>(boxRows), 0);
        for (int j = 0; j < columns; ++j) {
            for (long long r = 0; r < boxRows; ++r) {
                const std::size_t slot = static_cast<std::size_t>(r);
                const int* listed = columnsOf + won.start[static_cast<std::size_t>(b.firstRow + r)];
                const std::size_t end = won.inRow(b.firstRow + r);
                std::size_t& lo = low[slot];
                std::size_t& hi = high[slot];
                while (lo < end && listed[lo] < j - radius) ++lo;
                if (hi < lo) hi = lo;
                while (hi < end && listed[hi] <= j + radius) ++hi;
            }
            double* target = sums + (static_cast<std::size_t>(i) * columns + j) * dimension;
            // Sixteen components at a time where there are as many: the
            // source lists are walked once for all of them.
            std::size_t k = 0;
            for (; k + 16 <= dimension; k += 16)
                addWinningSources<16>(target, won, dimension, k, low.data(), high.data(), boxRows, b.firstRow);
            for (; k + 8 <= dimension; k += 8)
                addWinningSources<8>(target, won, dimension, k, low.data(), high.data(), boxRows, b.firstRow);
            for (; k + 2 <= dimension; k += 2)
                addWinningSources<2>(target, won, dimension, k, low.data(), high.data(), boxRows, b.firstRow);
            if (k < dimension)
                addWinningSources<1>(target, won, dimension, k, low.data(), high.data(), boxRows, b.firstRow);
        }
    }
}

// Elements (record components and counts) per thread of the winner sums.
constexpr double sumGrain = 1 << 14;

// Records ahead of the one being added whose first bytes the winner sums ask
// the memory for, and how many bytes of each.
constexpr std::size_t prefetchAhead = 8;
constexpr std::size_t prefetchBytes = 256;

void prefetchRecord(const double* record, std::size_t dimension) {
    const char* bytes = reinterpret_cast<const char*>(record);
    const std::size_t size = std::min(dimension * sizeof(double), prefetchBytes);
    for (std::size_t at = 0; at < size; at += 64) __builtin_prefetch(bytes + at);
}

// Adds a record into a winner sum, component by component, in the order
// given; where both are NaN the sum keeps its own (nan_sums.h).
void addRecord(double* sum, const double* record, std::size_t dimension) {
    for (std::size_t k = 0; k < dimension; ++k) sum[k] = addKeepingSumNaN(sum[k], record[k]);
}

// Adds to cc the records that nodes first .. end - 1 won.
void addWins(int* counts, const int* won, std::size_t first, std::size_t end, std::size_t dimension) {
    for (std::size_t m = first; m < end; ++m) {
        if (won[m] == 0) continue;
        int* count = counts + m * dimension;
        for (std::size_t k = 0; k < dimension; ++k) count[k] += won[m];
    }
}

// Records that a thread of the winner sums picks out at a time before
// adding them (so that it can ask for them ahead).
constexpr std::size_t pickWindow = 512;

}  // namespace

DistancePath distancePath() { return kernels().path; }

bool useDistancePath(DistancePath path) {
    if (!distancePathSupported(path)) return false;
    engine().kernels = &kernelTable(path);
    return true;
}

namespace {

// Elements per thread of the clearing of the sums (a few microseconds'
// work: the start of a parallel loop costs about as much).
constexpr double clearGrain = 1 << 15;

void clearArrays(bool spreadToo) {
    const long long nodes = mapNodeCount();
    if (nodes == 0) return;
    const std::size_t elements = static_cast<std::size_t>(nodes) * static_cast<std::size_t>(DIMENSION);
    double* const sums[] = {dd[0][0], dw[0][0]};
    int* const counts[] = {cc[0][0], cw[0][0]};
    const std::size_t arrays = spreadToo ? 2 : 1;
    const int threads = threadsForWork(1.5 * static_cast<double>(arrays * elements), clearGrain);
#pragma omp parallel if (threads > 1)
    {
        // Each thread taking part clears its own stretch of every array.
        const TeamBlock mine = teamBlock(static_cast<long long>(elements), threads);
        const std::size_t first = static_cast<std::size_t>(mine.first);
        const std::size_t end = static_cast<std::size_t>(mine.end);
        for (std::size_t a = 0; a < arrays; ++a) {
            std::fill(sums[a] + first, sums[a] + end, 0.0);
            std::fill(counts[a] + first, counts[a] + end, 0);
        }
    }
}

}  // namespace

void clearSums() { clearArrays(true); }

void clearWinnerSums() { clearArrays(false); }

void findWinners(const double* const* records, std::size_t count, int* winners) {
    searchWinners(records, count, nullptr, winners);
}

void findWinnersFrom(const double* const* records, std::size_t count, const int* guesses, int* winners) {
    searchWinners(records, count, guesses, winners);
}

EngineMethod engineMethod() { return engine().method; }

void useBoundsArithmetic(BoundsArithmetic chosen) { engine().searches.useBoundsArithmetic(chosen); }

void useEngineMethod(EngineMethod chosen) { engine().method = chosen; }

SearchTally takeSearchTally() {
    SearchTally& tally = engine().tally;
    const SearchTally taken = tally;
    tally = SearchTally{};
    return taken;
}

void findRunnersUp(const double* const* records, std::size_t count, const int* winners, int* runnersUp) {
    const DefinedArithmetic arithmetic;
    const long long nodes = mapNodeCount();
    const int dimension = DIMENSION;
    const double* weights = nodes > 0 ? ww[0][0] : nullptr;
    const long long total = static_cast<long long>(count);
    const double pairs = static_cast<double>(count) * static_cast<double>(nodes) * (dimension + 1);
#pragma omp parallel if (teamPays(pairs, 1 << 21))
    {
        const DefinedArithmetic threadArithmetic;
#pragma omp for schedule(dynamic, 16)
        for (long long r = 0; r < total; ++r)
            runnersUp[r] = static_cast<int>(runnerUpPlain(weights, nodes, dimension, records[r], winners[r]));
    }
}

void sumWinners(const double* const* records, std::size_t count, const int* winners) {
    const DefinedArithmetic arithmetic;
    const long long nodes = mapNodeCount();
    if (nodes == 0 || count == 0) return;
    const std::size_t n = static_cast<std::size_t>(nodes);
    const std::size_t dimension = static_cast<std::size_t>(DIMENSION);
    double* sums = dd[0][0];
    int* counts = cc[0][0];
    // Records won per node in this call (and, between calls, in the last one).
    std::vector<int>& won = engine().won;
    if (won.size() != n) won.assign(n, 0);
    const double elements = static_cast<double>(count) * static_cast<double>(dimension + 1);
    const int threads = threadsForWork(elements, sumGrain);
    if (threads == 1) {
        // The records in the order given, as the reference loops add them.
        std::fill(won.begin(), won.end(), 0);
        for (std::size_t r = 0; r < count; ++r) {
            const std::size_t m = static_cast<std::size_t>(winners[r]);
            addRecord(sums + m * dimension, records[r], dimension);
            ++won[m];
        }
        addWins(counts, won.data(), 0, n, dimension);
        return;
    }
    // Each node's sum on its own, in the order given: the nodes are shared
    // out in parts, one per thread, and each thread picks its nodes' records
    // out of all of them in order. The parts are balanced by the records
    // that the nodes won in the last call (winners move little from one
    // iteration to the next); nothing is shared among threads but the input.
    const std::size_t parts = static_cast<std::size_t>(threads);
    std::vector<std::size_t>& partStart = engine().partStart;
    partStart.assign(parts + 1, n);
    partStart[0] = 0;
    {
        double total = 0;
        for (std::size_t m = 0; m < n; ++m) total += 1.0 + won[m];
        double sum = 0;
        std::size_t p = 1;
        for (std::size_t m = 0; m < n && p < parts; ++m) {
            sum += 1.0 + won[m];
            while (p < parts && sum >= total * static_cast<double>(p) / static_cast<double>(parts)) partStart[p++] = m + 1;
        }
    }
    // The team's first `parts` threads take a part each.
#pragma omp parallel
    {
        const DefinedArithmetic threadArithmetic;
#pragma omp for schedule(static, 1)
        for (std::size_t p = 0; p < parts; ++p) {
            const std::size_t first = partStart[p];
            const std::size_t end = partStart[p + 1];
            if (first == end) continue;
            std::fill(won.begin() + static_cast<std::ptrdiff_t>(first), won.begin() + static_cast<std::ptrdiff_t>(end),
                      0);
            std::uint32_t picked[pickWindow];
            for (std::size_t from = 0; from < count; from += pickWindow) {
                const std::size_t to = std::min(count, from + pickWindow);
                std::size_t taken = 0;
                for (std::size_t r = from; r < to; ++r)
                    if (static_cast<std::size_t>(winners[r]) - first < end - first)
                        picked[taken++] = static_cast<std::uint32_t>(r - from);
                for (std::size_t i = 0; i < taken; ++i) {
                    // The records lie anywhere: ask for one a few ahead.
                    if (i + prefetchAhead < taken) prefetchRecord(records[from + picked[i + prefetchAhead]], dimension);
                    const std::size_t r = from + picked[i];
                    const std::size_t m = static_cast<std::size_t>(winners[r]);
                    addRecord(sums + m * dimension, records[r], dimension);
                    ++won[m];
                }
            }
            addWins(counts, won.data(), first, end, dimension);
        }
    }
}

void spreadSums(int radius) {
    const DefinedArithmetic arithmetic;
    const long long nodes = mapNodeCount();
    if (nodes == 0 || DIMENSION == 0) return;
    const int rows = xSizeOfMap;
    const int columns = ySizeOfMap;
    const std::size_t dimension = static_cast<std::size_t>(DIMENSION);
    const std::size_t width = static_cast<std::size_t>(columns) + 1;
    // Counts: every component of a node holds the same count, so counts are
    // per node; they are integers and may be added in any order: a 2-D
    // prefix sum gives every box in constant time. Beside it, the winning
    // sources of each row.
    EngineState& e = engine();
    std::vector<long long>& prefix = e.prefix;
    std::vector<int>& columnsOf = e.columnsOf;
    std::vector<int>& wonInRow = e.wonInRow;
    Planes& planes = e.planes;
    prefix.resize((static_cast<std::size_t>(rows) + 1) * width);
    columnsOf.resize(static_cast<std::size_t>(nodes));
    wonInRow.resize(static_cast<std::size_t>(rows));
    const int* counts = cc[0][0];
    int* spread = cw[0][0];
    const auto countRow = [&](int i) {
        long long rowSum = 0;
        int won = 0;
        long long* line = prefix.data() + (static_cast<std::size_t>(i) + 1) * width;
        int* winning = columnsOf.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(columns);
        line[0] = 0;
        for (int j = 0; j < columns; ++j) {
            const int c = counts[(static_cast<std::size_t>(i) * columns + j) * dimension];
            rowSum += c;
            line[j + 1] = rowSum;
            if (c != 0) winning[won++] = j;
        }
        wonInRow[static_cast<std::size_t>(i)] = won;
    };
    // Down the columns: prefix[i][j] becomes the count of rows < i, columns < j.
    const auto countColumn = [&](int j) {
        prefix[static_cast<std::size_t>(j)] = 0;
        for (int i = 1; i < rows; ++i)
            prefix[(static_cast<std::size_t>(i) + 1) * width + j] += prefix[static_cast<std::size_t>(i) * width + j];
    };
    // The box sums take a vector lane per target and every source; the
    // sparse sums a lane per component and only the winning sources, with
    // some bookkeeping: they pay once few sources won.
    bool sparse = false;
    const auto choose = [&] {
        long long winning = 0;
        for (int w : wonInRow) winning += w;
        sparse = e.method == EngineMethod::filtered && winning * sparseSpreadShare < nodes;
        if (!sparse) {
            planes.shape(radius);
            return;
        }
        WonSources& won = e.winning;
        won.start.resize(static_cast<std::size_t>(rows) + 1);
        won.start[0] = 0;
        for (int i = 0; i < rows; ++i)
            won.start[static_cast<std::size_t>(i) + 1] =
                won.start[static_cast<std::size_t>(i)] + static_cast<std::size_t>(wonInRow[static_cast<std::size_t>(i)]);
        won.columnsOf.resize(won.start[static_cast<std::size_t>(rows)]);
        won.values.resize(won.start[static_cast<std::size_t>(rows)] * dimension);
    };
    // Row i's winning sources into the gathered lists.
    const auto gatherRow = [&](int i) {
        WonSources& won = e.winning;
        const std::size_t first = won.start[static_cast<std::size_t>(i)];
        const int* winning = columnsOf.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(columns);
        for (int w = 0; w < wonInRow[static_cast<std::size_t>(i)]; ++w) {
            won.columnsOf[first + static_cast<std::size_t>(w)] = winning[w];
            const double* source = dd[0][0] + (static_cast<std::size_t>(i) * columns + winning[w]) * dimension;
            std::copy(source, source + dimension, won.values.data() + (first + static_cast<std::size_t>(w)) * dimension);
        }
    };
    // On a small map the counting is a few microseconds' work: one thread
    // does it before the others start.
    const bool countTogether = teamPays(static_cast<double>(nodes), 1 << 16);
    if (!countTogether) {
        for (int i = 0; i < rows; ++i) countRow(i);
        for (int j = 0; j <= columns; ++j) countColumn(j);
        choose();
    }
    const long long boxRows = std::min<long long>(2LL * radius + 1, rows);
    const long long boxColumns = std::min<long long>(2LL * radius + 1, columns);
    const double work = static_cast<double>(nodes) * static_cast<double>(dimension) *
                        static_cast<double>(boxRows) * static_cast<double>(boxColumns);
#pragma omp parallel if (teamPays(work, 1 << 16))
    {
        const DefinedArithmetic threadArithmetic;
        if (countTogether) {
#pragma omp for schedule(static)
            for (int i = 0; i < rows; ++i) countRow(i);
#pragma omp for schedule(static)
            for (int j = 0; j <= columns; ++j) countColumn(j);
#pragma omp single
            choose();
        }
#pragma omp for schedule(static) nowait
        for (long long n = 0; n < nodes; ++n) {
            const Box b = boxOf(n / columns, n % columns, radius);
            const long long boxCount = prefix[b.endRow * width + b.endColumn] - prefix[b.firstRow * width + b.endColumn] -
                                       prefix[b.endRow * width + b.firstColumn] + prefix[b.firstRow * width + b.firstColumn];
            int* count = spread + static_cast<std::size_t>(n) * dimension;
            std::fill(count, count + dimension, static_cast<int>(boxCount));
        }
        if (sparse) {
#pragma omp for schedule(static)
            for (int i = 0; i < rows; ++i) gatherRow(i);
            spreadWinningSources(radius, e.winning);
        } else
            spreadComponentSums(planes, radius);
    }
}
