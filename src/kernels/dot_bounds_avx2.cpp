// Winner search by proven bounds (docs/winner-search.md, "Dot-product
// bounds"): for every node an interval [L, U] that holds its distance DD,
// from the dot-product form ||x||^2 + ||w||^2 - 2 x.w with fused
// multiply-adds, four nodes per vector; then every node that the least U
// cannot rule out is summed exactly as the scan does, in row-major order.
//
// Compiled with -mavx2 -mfma and called only where the processor has both,
// and only for records and weights that are finite and at most 1e100 in
// magnitude (no overflow anywhere). Only intrinsics and plain loops here.
#include <immintrin.h>

#include <cstddef>

#include "candidate_scan.h"
#include "distance.h"

namespace {

constexpr int lanes = 4;
constexpr int tileVectors = 2;
constexpr int tileRecords = 4;
constexpr long long groupNodes = lanes * tileVectors;
static_assert(groupNodes == groupNodesAvx2);

}  // namespace

void nodeNormsAvx2(const double* weights, long long nodes, int dimension, double* norms) {
    const std::size_t d = static_cast<std::size_t>(dimension);
    for (long long n = 0; n < nodes; ++n) {
        const double* w = weights + static_cast<std::size_t>(n) * d;
        double norm = 0.0;
        for (std::size_t k = 0; k < d; ++k) norm = __builtin_fma(w[k], w[k], norm);
        norms[n] = norm;
    }
}

long long winnersByBoundsAvx2(const double* packed, const double* weights, const double* norms, long long nodes,
                              int dimension, const double* const* records, std::size_t count, double* scratch,
                              std::size_t scratchSize, int* winners) {
    const long long groups = (nodes + groupNodes - 1) / groupNodes;
    const std::size_t groupDoubles = static_cast<std::size_t>(groupNodes) * static_cast<std::size_t>(dimension);
    const std::size_t padded = static_cast<std::size_t>(groups * groupNodes);
    const std::size_t d = static_cast<std::size_t>(dimension);
    // The error terms of docs/winner-search.md: gamma = (D + 3) u / (1 - (D + 3) u).
    const double u = 0x1p-53;
    const double gamma = (dimension + 3) * u / (1.0 - (dimension + 3) * u);
    const double eta = 0x1p-1074;
    const __m256d relative = _mm256_set1_pd(8.0 * gamma);
    const __m256d absolute = _mm256_set1_pd(8.0 * (dimension + 2) * eta);
    const __m256d below = _mm256_set1_pd(1.0 - 2.0 * gamma);
    const __m256d above = _mm256_set1_pd(1.0 + 2.0 * gamma);
    const __m256d two = _mm256_set1_pd(2.0);
    // Records that share one pass over the packed weights (each group's
    // weights stay in the cache for all their tiles): as many whole tiles as
    // the scratch holds rows of lower ends, at most 32.
    std::size_t block = scratchSize / padded / tileRecords * tileRecords;
    block = block < tileRecords ? tileRecords : (block > 32 ? 32 : block);
    long long summed = 0;
    const double* list[32];
    double recordNorm[32];
    __m256d leastUpper[32];
    for (std::size_t first = 0; first < count; first += block) {
        const std::size_t taken = count - first < block ? count - first : block;
        // A short block repeats its last record up to whole tiles.
        const std::size_t tiles = (taken + tileRecords - 1) / tileRecords;
        for (std::size_t r = 0; r < tiles * tileRecords; ++r) {
            list[r] = records[first + (r < taken ? r : taken - 1)];
            double norm = 0.0;
            for (std::size_t k = 0; k < d; ++k) norm = __builtin_fma(list[r][k], list[r][k], norm);
            recordNorm[r] = norm;
            leastUpper[r] = _mm256_set1_pd(__builtin_inf());
        }
        for (long long g = 0; g < groups; ++g) {
            const double* group = packed + static_cast<std::size_t>(g) * groupDoubles;
            for (std::size_t t = 0; t < tiles; ++t) {
                const double* const* tile = list + t * tileRecords;
                __m256d dot[tileRecords][tileVectors];
#pragma GCC unroll 4
                for (int r = 0; r < tileRecords; ++r)
#pragma GCC unroll 4
                    for (int v = 0; v < tileVectors; ++v) dot[r][v] = _mm256_setzero_pd();
                for (std::size_t k = 0; k < d; ++k) {
                    const double* w = group + k * groupNodes;
                    __m256d weight[tileVectors];
#pragma GCC unroll 4
                    for (int v = 0; v < tileVectors; ++v) weight[v] = _mm256_loadu_pd(w + v * lanes);
#pragma GCC unroll 4
                    for (int r = 0; r < tileRecords; ++r) {
                        const __m256d x = _mm256_broadcast_sd(tile[r] + k);
#pragma GCC unroll 4
                        for (int v = 0; v < tileVectors; ++v) dot[r][v] = _mm256_fmadd_pd(x, weight[v], dot[r][v]);
                    }
                }
#pragma GCC unroll 4
                for (int r = 0; r < tileRecords; ++r) {
                    const std::size_t row = t * tileRecords + static_cast<std::size_t>(r);
                    const __m256d xx = _mm256_set1_pd(recordNorm[row]);
#pragma GCC unroll 4
                    for (int v = 0; v < tileVectors; ++v) {
                        const std::size_t node = static_cast<std::size_t>(g * groupNodes + v * lanes);
                        const __m256d both = _mm256_add_pd(xx, _mm256_loadu_pd(norms + node));
                        const __m256d distance = _mm256_sub_pd(both, _mm256_mul_pd(two, dot[r][v]));
                        const __m256d e = _mm256_add_pd(_mm256_mul_pd(relative, both), absolute);
                        const __m256d low = _mm256_mul_pd(_mm256_sub_pd(distance, e), below);
                        const __m256d high = _mm256_mul_pd(_mm256_add_pd(distance, e), above);
                        _mm256_storeu_pd(scratch + row * padded + node, low);
                        // Padding nodes (NaN weights) give NaN, and min
                        // takes its second operand where either is NaN.
                        leastUpper[row] = _mm256_min_pd(high, leastUpper[row]);
                    }
                }
            }
        }
        // Every node whose lower end is not above the least upper end is
        // summed exactly, in row-major order, by the scan's rule.
        for (std::size_t r = 0; r < taken; ++r) {
            alignas(32) double upper[lanes];
            _mm256_store_pd(upper, leastUpper[r]);
            double least = upper[0];
            for (int l = 1; l < lanes; ++l) least = upper[l] < least ? upper[l] : least;
            const double* low = scratch + r * padded;
            const __m256d limit = _mm256_set1_pd(least);
            CandidateScan scan;
            for (std::size_t n0 = 0; n0 < padded; n0 += lanes) {
                // Lanes whose lower end is not above the limit (the NaN of
                // padding nodes never).
                int mask = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(low + n0), limit, _CMP_LE_OQ));
                while (mask != 0) {
                    const long long n = static_cast<long long>(n0) + __builtin_ctz(static_cast<unsigned>(mask));
                    mask &= mask - 1;
                    const double sum = squaredDistance(list[r], weights + static_cast<std::size_t>(n) * d, dimension);
                    ++summed;
                    scan.offer(n, sum);
                }
            }
            winners[first + r] = static_cast<int>(scan.winner);
        }
    }
    return summed;
}
