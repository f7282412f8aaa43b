// Winner search by proven bounds in float (docs/winner-search.md, "Bounds in
// float", Lemma 4F): the same frame as dot_bounds_avx2.cpp, with eight nodes
// per vector. The records and the weights, less a common centre, are rounded
// to float; the dot products are chains of float fused multiply-adds in
// stretches of `chainStretch` components; the interval [L, U] of every node
// holds its distance DD all the same, since its error term covers the
// rounding of the inputs, the float chains and float underflow. Every node
// that the least U cannot rule out is summed exactly as the scan does, in
// row-major order, from the original doubles.
//
// Compiled with -mavx2 -mfma and called only where the processor has both,
// with the rounding of the process (to nearest, subnormals kept:
// floatBoundsModeHolds), and only for records and weights for which
// floatBoundsApply holds. Only intrinsics and plain loops here.
#include <immintrin.h>

#include <cmath>
#include <cstddef>

#include "candidate_scan.h"
#include "distance.h"

namespace {

constexpr int lanes = 8;
constexpr int tileVectors = 3;
constexpr int tileRecords = 4;
constexpr long long groupNodes = lanes * tileVectors;
static_assert(groupNodes == groupNodesFloat);

// The components of one float chain; the stretches' sums are added up in
// float (Lemma 4F: the error grows with the stretch plus the number of
// stretches, not with DIMENSION).
constexpr int chainStretch = 32;

// The least float at least `value`.
float floatAbove(double value) {
    float f = static_cast<float>(value);
    if (static_cast<double>(f) < value) f = std::nextafter(f, __builtin_inff());
    return f;
}

// The float of a record or weight component less the centre, as Lemma 4F
// defines it: the difference rounded to double, then to float.
inline float shifted(double value, double centre) { return static_cast<float>(value - centre); }

// Sum of the squares of a float vector, in double: each square is exact.
inline double squares(const float* v, std::size_t d) {
    double sum = 0.0;
    for (std::size_t k = 0; k < d; ++k) sum = __builtin_fma(static_cast<double>(v[k]), static_cast<double>(v[k]), sum);
    return sum;
}

}  // namespace

bool floatBoundsModeHolds() {
    // Rounding to nearest (bits 13-14 clear), neither flush-to-zero (bit 15)
    // nor denormals-are-zero (bit 6).
    return (_mm_getcsr() & 0xE040u) == 0;
}

void packFloatWeights(const double* weights, long long nodes, int dimension, const double* centre, long long firstGroup,
                      long long endGroup, float* packed, float* norms) {
    const std::size_t d = static_cast<std::size_t>(dimension);
    for (long long g = firstGroup; g < endGroup; ++g) {
        float* out = packed + static_cast<std::size_t>(g * groupNodes) * d;
        for (long long l = 0; l < groupNodes; ++l) {
            const long long n = g * groupNodes + l;
            const double* w = weights + static_cast<std::size_t>(n) * d;
            double norm = 0.0;
            for (std::size_t k = 0; k < d; ++k) {
                const float b = n < nodes ? shifted(w[k], centre[k]) : __builtin_nanf("");
                out[k * groupNodes + static_cast<std::size_t>(l)] = b;
                norm = __builtin_fma(static_cast<double>(b), static_cast<double>(b), norm);
            }
            norms[n] = n < nodes ? static_cast<float>(norm) : 0.0f;
        }
    }
}

long long winnersByFloatBoundsAvx2(const float* packed, const float* norms, const double* centre,
                                   const double* weights, long long nodes, int dimension,
                                   const double* const* records, std::size_t count, float* scratch,
                                   std::size_t scratchSize, float* converted, int* winners) {
    const long long groups = (nodes + groupNodes - 1) / groupNodes;
    const std::size_t groupFloats = static_cast<std::size_t>(groupNodes) * static_cast<std::size_t>(dimension);
    const std::size_t padded = static_cast<std::size_t>(groups * groupNodes);
    const std::size_t d = static_cast<std::size_t>(dimension);
    // The error terms of Lemma 4F: with m stretches of at most K components,
    // n = K + m, E = 4 gamma_(n+14) (A + B) + 8 (D + m + 2) 2^-150, the
    // interval (t - E)(1 - 4u), (t + E)(1 + 4u), u = 2^-24.
    const int stretches = (dimension + chainStretch - 1) / chainStretch;
    const int n = (dimension < chainStretch ? dimension : chainStretch) + stretches;
    const double u = 0x1p-24;
    const double gamma = (n + 14) * u / (1.0 - (n + 14) * u);
    const __m256 relative = _mm256_set1_ps(floatAbove(4.0 * gamma));
    const __m256 absolute = _mm256_set1_ps(static_cast<float>(8.0 * (dimension + stretches + 2) * 0x1p-150));
    const __m256 below = _mm256_set1_ps(1.0f - 0x1p-22f);
    const __m256 above = _mm256_set1_ps(1.0f + 0x1p-22f);
    const __m256 two = _mm256_set1_ps(2.0f);
    std::size_t block = scratchSize / padded / tileRecords * tileRecords;
    block = block < tileRecords ? tileRecords : (block > 32 ? 32 : block);
    long long summed = 0;
    const double* list[32];
    float recordNorm[32];
    __m256 leastUpper[32];
    for (std::size_t first = 0; first < count; first += block) {
        const std::size_t taken = count - first < block ? count - first : block;
        // A short block repeats its last record up to whole tiles. Each
        // record is rounded to float here, less the centre.
        const std::size_t tiles = (taken + tileRecords - 1) / tileRecords;
        for (std::size_t r = 0; r < tiles * tileRecords; ++r) {
            list[r] = records[first + (r < taken ? r : taken - 1)];
            float* a = converted + r * d;
            for (std::size_t k = 0; k < d; ++k) a[k] = shifted(list[r][k], centre[k]);
            recordNorm[r] = static_cast<float>(squares(a, d));
            leastUpper[r] = _mm256_set1_ps(__builtin_inff());
        }
        for (long long g = 0; g < groups; ++g) {
            const float* group = packed + static_cast<std::size_t>(g) * groupFloats;
            for (std::size_t t = 0; t < tiles; ++t) {
                const float* tile = converted + t * tileRecords * d;
                __m256 dot[tileRecords][tileVectors];
#pragma GCC unroll 4
                for (int r = 0; r < tileRecords; ++r)
#pragma GCC unroll 4
                    for (int v = 0; v < tileVectors; ++v) dot[r][v] = _mm256_setzero_ps();
                for (std::size_t k0 = 0; k0 < d; k0 += chainStretch) {
                    const std::size_t end = d - k0 < chainStretch ? d : k0 + chainStretch;
                    __m256 part[tileRecords][tileVectors];
#pragma GCC unroll 4
                    for (int r = 0; r < tileRecords; ++r)
#pragma GCC unroll 4
                        for (int v = 0; v < tileVectors; ++v) part[r][v] = _mm256_setzero_ps();
                    for (std::size_t k = k0; k < end; ++k) {
                        const float* w = group + k * groupNodes;
                        __m256 weight[tileVectors];
#pragma GCC unroll 4
                        for (int v = 0; v < tileVectors; ++v) weight[v] = _mm256_loadu_ps(w + v * lanes);
#pragma GCC unroll 4
                        for (int r = 0; r < tileRecords; ++r) {
                            const __m256 x = _mm256_broadcast_ss(tile + static_cast<std::size_t>(r) * d + k);
#pragma GCC unroll 4
                            for (int v = 0; v < tileVectors; ++v)
                                part[r][v] = _mm256_fmadd_ps(x, weight[v], part[r][v]);
                        }
                    }
#pragma GCC unroll 4
                    for (int r = 0; r < tileRecords; ++r)
#pragma GCC unroll 4
                        for (int v = 0; v < tileVectors; ++v) dot[r][v] = _mm256_add_ps(dot[r][v], part[r][v]);
                }
#pragma GCC unroll 4
                for (int r = 0; r < tileRecords; ++r) {
                    const std::size_t row = t * tileRecords + static_cast<std::size_t>(r);
                    const __m256 xx = _mm256_set1_ps(recordNorm[row]);
#pragma GCC unroll 4
                    for (int v = 0; v < tileVectors; ++v) {
                        const std::size_t node = static_cast<std::size_t>(g * groupNodes + v * lanes);
                        const __m256 both = _mm256_add_ps(xx, _mm256_loadu_ps(norms + node));
                        // both - 2 P, one rounding (2 P is exact).
                        const __m256 distance = _mm256_fnmadd_ps(two, dot[r][v], both);
                        const __m256 e = _mm256_fmadd_ps(relative, both, absolute);
                        const __m256 low = _mm256_mul_ps(_mm256_sub_ps(distance, e), below);
                        const __m256 high = _mm256_mul_ps(_mm256_add_ps(distance, e), above);
                        _mm256_storeu_ps(scratch + row * padded + node, low);
                        // Padding nodes (NaN weights) give NaN, and min
                        // takes its second operand where either is NaN.
                        leastUpper[row] = _mm256_min_ps(high, leastUpper[row]);
                    }
                }
            }
        }
        // Every node whose lower end is not above the least upper end is
        // summed exactly, in row-major order, by the scan's rule.
        for (std::size_t r = 0; r < taken; ++r) {
            alignas(32) float upper[lanes];
            _mm256_store_ps(upper, leastUpper[r]);
            float least = upper[0];
            for (int l = 1; l < lanes; ++l) least = upper[l] < least ? upper[l] : least;
            const float* low = scratch + r * padded;
            const __m256 limit = _mm256_set1_ps(least);
            CandidateScan scan;
            for (std::size_t n0 = 0; n0 < padded; n0 += lanes) {
                // Lanes whose lower end is not above the limit (the NaN of
                // padding nodes never).
                int mask = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(low + n0), limit, _CMP_LE_OQ));
                while (mask != 0) {
                    const long long node = static_cast<long long>(n0) + __builtin_ctz(static_cast<unsigned>(mask));
                    mask &= mask - 1;
                    const double sum =
                        squaredDistance(list[r], weights + static_cast<std::size_t>(node) * d, dimension);
                    ++summed;
                    scan.offer(node, sum);
                }
            }
            winners[first + r] = static_cast<int>(scan.winner);
        }
    }
    return summed;
}
