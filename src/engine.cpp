// The engine divides the work differently from the straightforward structure
// but forms every sum in the same order: the winner search runs once over all
// records in parallel blocks (the map does not change during it), winner sums
// are gathered per node in record order, and each node's neighbourhood sum
// is added up over its own box in row-major order of sources.
#include "engine.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <omp.h>

#include "kernels/box_sums.h"
#include "map_store.h"
#include "parameters.h"
#include "training.h"

namespace {

DistancePath widestSupportedPath() {
    if (distancePathSupported(DistancePath::avx512)) return DistancePath::avx512;
    if (distancePathSupported(DistancePath::avx2)) return DistancePath::avx2;
    return DistancePath::plain;
}

DistancePath& chosenPath() {
    static DistancePath path = widestSupportedPath();
    return path;
}

// Records per parallel work item of the winner search.
constexpr std::size_t searchChunk = 32;

// The weights as the vector kernels read them, rebuilt at every search.
std::vector<double> packedWeights;


}  // namespace


bool distancePathSupported(DistancePath path) {
    switch (path) {
        case DistancePath::plain:
            return true;
        case DistancePath::avx2:
            return __builtin_cpu_supports("avx2");
        case DistancePath::avx512:
            return __builtin_cpu_supports("avx512f");
    }
    return false;
}

DistancePath distancePath() { return chosenPath(); }



bool useDistancePath(DistancePath path) {
    if (!distancePathSupported(path)) return false;
    chosenPath() = path;
    return true;
}

void clearSums() {
    const long long nodes = mapNodeCount();
    if (nodes == 0) return;
    const std::size_t elements = static_cast<std::size_t>(nodes) * static_cast<std::size_t>(DIMENSION);
    double* const sums[] = {dd[0][0], dw[0][0]};
    int* const counts[] = {cc[0][0], cw[0][0]};
    const int threads = threadsForWork(4.0 * static_cast<double>(elements), 1 << 20);
#pragma omp parallel num_threads(threads)
    {
        // Each thread clears its own stretch of every array.
        const std::size_t parts = static_cast<std::size_t>(omp_get_num_threads());
        const std::size_t part = static_cast<std::size_t>(omp_get_thread_num());
        const std::size_t first = elements * part / parts;
        const std::size_t end = elements * (part + 1) / parts;
        for (double* a : sums) std::fill(a + first, a + end, 0.0);
        for (int* a : counts) std::fill(a + first, a + end, 0);
    }
}

void findWinners(const double* const* records, std::size_t count, int* winners) {
    const long long nodes = mapNodeCount();
    const int dimension = DIMENSION;
    if (nodes == 0) {
        std::fill(winners, winners + count, 0);
        return;
    }
    if (count == 0) return;
    const DistancePath path = distancePath();
    const double* weights = ww[0][0];
    if (path == DistancePath::avx512) {
        packedWeights.resize(packedSizeAvx512(nodes, dimension));
        packWeightsAvx512(weights, nodes, dimension, packedWeights.data());
    } else if (path == DistancePath::avx2) {
        packedWeights.resize(packedSizeAvx2(nodes, dimension));
        packWeightsAvx2(weights, nodes, dimension, packedWeights.data());
    }
    const double* packed = packedWeights.data();
    const long long chunks = static_cast<long long>((count + searchChunk - 1) / searchChunk);
    const double pairs = static_cast<double>(count) * static_cast<double>(nodes) * (dimension + 1);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threadsForWork(pairs, 1 << 21))
    for (long long c = 0; c < chunks; ++c) {
        const std::size_t first = static_cast<std::size_t>(c) * searchChunk;
        const std::size_t taken = std::min(searchChunk, count - first);
        switch (path) {
            case DistancePath::avx512:
                winnersAvx512(packed, nodes, dimension, records + first, taken, winners + first);
                break;
            case DistancePath::avx2:
                winnersAvx2(packed, nodes, dimension, records + first, taken, winners + first);
                break;
            case DistancePath::plain:
                winnersPlain(weights, nodes, dimension, records + first, taken, winners + first);
                break;
        }
    }
}

void findRunnersUp(const double* const* records, std::size_t count, const int* winners, int* runnersUp) {
    const long long nodes = mapNodeCount();
    const int dimension = DIMENSION;
    const double* weights = nodes > 0 ? ww[0][0] : nullptr;
    const long long total = static_cast<long long>(count);
    const double pairs = static_cast<double>(count) * static_cast<double>(nodes) * (dimension + 1);
#pragma omp parallel for schedule(dynamic, 16) num_threads(threadsForWork(pairs, 1 << 21))
    for (long long r = 0; r < total; ++r)
        runnersUp[r] = static_cast<int>(runnerUpPlain(weights, nodes, dimension, records[r], winners[r]));
}

void sumWinners(const double* const* records, std::size_t count, const int* winners) {
    const long long nodes = mapNodeCount();
    if (nodes == 0 || count == 0) return;
    const std::size_t dimension = static_cast<std::size_t>(DIMENSION);
    // The records of each winner, in the order given (a stable counting sort),
    // so that each node's sum can be formed on its own in that order.
    std::vector<std::size_t> start(static_cast<std::size_t>(nodes) + 1, 0);
    for (std::size_t r = 0; r < count; ++r) ++start[static_cast<std::size_t>(winners[r]) + 1];
    for (std::size_t n = 0; n < static_cast<std::size_t>(nodes); ++n) start[n + 1] += start[n];
    std::vector<std::uint32_t> order(count);  // a file holds fewer than 2^31 records
    {
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t r = 0; r < count; ++r)
            order[next[static_cast<std::size_t>(winners[r])]++] = static_cast<std::uint32_t>(r);
    }
    double* sums = dd[0][0];
    int* counts = cc[0][0];
    const double elements = static_cast<double>(count) * static_cast<double>(dimension + 1);
#pragma omp parallel for schedule(dynamic, 4) num_threads(threadsForWork(elements, 1 << 18))
    for (long long n = 0; n < nodes; ++n) {
        const std::size_t first = start[static_cast<std::size_t>(n)];
        const std::size_t end = start[static_cast<std::size_t>(n) + 1];
        if (first == end) continue;
        double* sum = sums + static_cast<std::size_t>(n) * dimension;
        for (std::size_t i = first; i < end; ++i) {
            const double* record = records[order[i]];
            for (std::size_t k = 0; k < dimension; ++k) sum[k] = sum[k] + record[k];
        }
        int* count = counts + static_cast<std::size_t>(n) * dimension;
        const int won = static_cast<int>(end - first);
        for (std::size_t k = 0; k < dimension; ++k) count[k] += won;
    }
}

void spreadSums(int t) {
    const long long nodes = mapNodeCount();
    if (nodes == 0) return;
    const int rows = xSizeOfMap;
    const int columns = ySizeOfMap;
    const std::size_t dimension = static_cast<std::size_t>(DIMENSION);
    const long long h = neighbor(t);
    auto boxRows = [&](long long i) {
        return std::make_pair(std::max<long long>(i - h, 0), std::min<long long>(i + h + 1, rows));
    };
    auto boxColumns = [&](long long j) {
        return std::make_pair(std::max<long long>(j - h, 0), std::min<long long>(j + h + 1, columns));
    };

    // Every component of a node holds the same count, so counts are per
    // node; they are integers and may be added in any order: a 2-D prefix
    // sum gives every box in constant time.
    const std::size_t width = static_cast<std::size_t>(columns) + 1;
    std::vector<long long> prefix((static_cast<std::size_t>(rows) + 1) * width, 0);
    if (dimension > 0) {
        for (int i = 0; i < rows; ++i) {
            long long rowSum = 0;
            for (int j = 0; j < columns; ++j) {
                rowSum += cc[i][j][0];
                prefix[(i + 1) * width + j + 1] = prefix[i * width + j + 1] + rowSum;
            }
        }
    }
    int* counts = cw[0][0];
#pragma omp parallel for schedule(static) num_threads(threadsForWork(static_cast<double>(nodes * (DIMENSION + 1)), 1 << 18))
    for (long long n = 0; n < nodes; ++n) {
        const auto [firstRow, endRow] = boxRows(n / columns);
        const auto [firstColumn, endColumn] = boxColumns(n % columns);
        const long long boxCount = prefix[endRow * width + endColumn] - prefix[firstRow * width + endColumn] -
                                   prefix[endRow * width + firstColumn] + prefix[firstRow * width + firstColumn];
        int* count = counts + static_cast<std::size_t>(n) * dimension;
        std::fill(count, count + dimension, static_cast<int>(boxCount));
    }
    if (dimension == 0) return;

    // The sums, component by component: the winner sums of a component go
    // into a plane with a margin of +0.0 as wide as the radius (no wider than
    // the map), so that every target of a row has a box of the same shape and
    // neighbouring targets take neighbouring vector lanes (box_sums.h).
    const long long margin = std::min<long long>(h, columns - 1);
    const int span = static_cast<int>(2 * margin + 1);
    const std::size_t paddedColumns =
        (static_cast<std::size_t>(columns) + boxSumColumnStep - 1) / boxSumColumnStep * boxSumColumnStep;
    const std::size_t stride = paddedColumns + static_cast<std::size_t>(span);
    const std::size_t planeSize = static_cast<std::size_t>(rows) * stride;
    // Planes of several components at once, some 512 KB in all: enough work
    // for every thread, little memory beside the map arrays.
    const std::size_t perChunk = std::clamp<std::size_t>((std::size_t{512} << 10) / (8 * planeSize), 1, dimension);
    std::vector<double> planes(perChunk * planeSize, 0.0);
    const DistancePath path = distancePath();
    const double* sources = dd[0][0];
    double* sums = dw[0][0];
    const double boxWork = static_cast<double>(std::min<long long>(2 * h + 1, rows)) * span;
    for (std::size_t first = 0; first < dimension; first += perChunk) {
        const long long chunk = static_cast<long long>(std::min(perChunk, dimension - first));
        const long long lines = chunk * rows;
#pragma omp parallel for schedule(static) num_threads(threadsForWork(static_cast<double>(lines * columns), 1 << 16))
        for (long long line = 0; line < lines; ++line) {
            const long long k = line / rows;
            const long long i = line % rows;
            double* row = planes.data() + static_cast<std::size_t>(k) * planeSize + static_cast<std::size_t>(i) * stride +
                          static_cast<std::size_t>(margin);
            const double* source = sources + (static_cast<std::size_t>(i) * columns) * dimension + first + k;
            for (int j = 0; j < columns; ++j) row[j] = source[static_cast<std::size_t>(j) * dimension];
        }
#pragma omp parallel num_threads(threadsForWork(static_cast<double>(lines * columns) * boxWork, 1 << 18))
        {
            std::vector<double> out(paddedColumns);
            // A work item is one target row and up to eight neighbouring
            // components, so that two threads seldom write one cache line.
            const long long groupsPerRow = (chunk + 7) / 8;
#pragma omp for schedule(dynamic, 1)
            for (long long item = 0; item < rows * groupsPerRow; ++item) {
                const long long i = item / groupsPerRow;
                const long long firstK = (item % groupsPerRow) * 8;
                const long long endK = std::min(firstK + 8, chunk);
                const auto [firstRow, endRow] = boxRows(i);
                for (long long k = firstK; k < endK; ++k) {
                    const double* plane = planes.data() + static_cast<std::size_t>(k) * planeSize +
                                          static_cast<std::size_t>(firstRow) * stride;
                    switch (path) {
                        case DistancePath::avx512:
                            boxSumsAvx512(plane, stride, endRow - firstRow, columns, span, out.data());
                            break;
                        case DistancePath::avx2:
                            boxSumsAvx2(plane, stride, endRow - firstRow, columns, span, out.data());
                            break;
                        case DistancePath::plain:
                            boxSumsPlain(plane, stride, endRow - firstRow, columns, span, out.data());
                            break;
                    }
                    double* target = sums + (static_cast<std::size_t>(i) * columns) * dimension + first + k;
                    for (int j = 0; j < columns; ++j) target[static_cast<std::size_t>(j) * dimension] = out[j];
                }
            }
        }
    }
}
