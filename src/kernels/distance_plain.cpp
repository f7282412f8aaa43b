// Winner search without vector instructions, for any x86-64 processor: the
// scan of selectNode itself, record by record, over the weights as the map
// store holds them.
#include <cstddef>

#include "candidate_scan.h"
#include "distance.h"

double squaredDistance(const double* a, const double* b, int dimension) {
    double sum = 0.0;
    for (int k = 0; k < dimension; ++k) {
        const double d = a[k] - b[k];
        sum = sum + d * d;
    }
    return sum;
}

long long runnerUpPlain(const double* weights, long long nodes, int dimension, const double* record,
                        long long winner) {
    const std::size_t d = static_cast<std::size_t>(dimension);
    CandidateScan scan;
    for (long long n = 0; n < nodes; ++n) {
        if (n == winner) continue;
        const double* w = weights + static_cast<std::size_t>(n) * d;
        if (scan.winner < 0) {
            scan.offer(n, squaredDistance(record, w, dimension));
            continue;
        }
        // A node whose partial sum passes the running minimum cannot take
        // it (docs/winner-search.md, "Partial sums").
        double sum = 0.0;
        std::size_t k = 0;
        for (; k < d; ++k) {
            const double difference = record[k] - w[k];
            sum = sum + difference * difference;
            if (sum > scan.minimum) break;
        }
        if (k == d) scan.offer(n, sum);
    }
    return scan.winner;
}

long long winnersPlain(const double* weights, long long nodes, int dimension, const double* const* records,
                       std::size_t count, double* bounds, int* winners) {
    const std::size_t d = static_cast<std::size_t>(dimension);
    long long whole = 0;
    for (std::size_t r = 0; r < count; ++r) {
        const double* record = records[r];
        // Without a bound, +inf abandons nothing: no partial sum is greater.
        double bound = bounds != nullptr ? bounds[r] : __builtin_inf();
        // Node 0 is always summed whole, so it is the scan's first.
        CandidateScan scan;
        for (long long n = 0; n < nodes; ++n) {
            const double* w = weights + static_cast<std::size_t>(n) * d;
            double sum = 0.0;
            std::size_t k = 0;
            for (; k < d; ++k) {
                const double difference = record[k] - w[k];
                sum = sum + difference * difference;
                if (sum > bound && n != 0) break;  // cannot win: distance.h
            }
            if (k < d) continue;
            ++whole;
            if (sum < bound) bound = sum;
            scan.offer(n, sum);
        }
        if (bounds != nullptr) bounds[r] = bound;
        // A map of no node reports node 0.
        winners[r] = scan.winner < 0 ? 0 : static_cast<int>(scan.winner);
    }
    return whole;
}
