// Winner search with 256-bit vectors: four nodes per vector, one per lane.
//
// Compiled with -mavx2 and called only where the processor has it. Only
// intrinsics and plain loops here: an inline function of a library header
// compiled in this file could be picked by the linker for the whole program
// and run on a processor without these instructions.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "distance.h"

namespace {

constexpr int lanes = 4;
constexpr int tileVectors = 2;                         // node vectors per tile
constexpr int tileRecords = 4;                         // records per tile
constexpr long long groupNodes = lanes * tileVectors;  // nodes per packed group
constexpr std::size_t blockRecords = 32;               // records per pass over the weights

long long groupCount(long long nodes) { return (nodes + groupNodes - 1) / groupNodes; }

// As in the 512-bit kernel: distances of a tile, then each lane keeps the
// first of its nodes with the smallest key (the distance's bits without the
// sign, which orders distances as numbers and puts NaN above +inf); node 0
// with a NaN distance gets key 0.
inline void addDistances(const double* group, int firstComponent, int endComponent,
                         const double* const* records, __m256d (*sum)[tileVectors]) {
    for (int k = firstComponent; k < endComponent; ++k) {
        const double* w = group + static_cast<std::size_t>(k) * groupNodes;
        __m256d weight[tileVectors];
#pragma GCC unroll 4
        for (int v = 0; v < tileVectors; ++v) weight[v] = _mm256_loadu_pd(w + v * lanes);
#pragma GCC unroll 4
        for (int r = 0; r < tileRecords; ++r) {
            const __m256d x = _mm256_broadcast_sd(records[r] + k);
#pragma GCC unroll 4
            for (int v = 0; v < tileVectors; ++v) {
                const __m256d d = _mm256_sub_pd(x, weight[v]);
                sum[r][v] = _mm256_add_pd(sum[r][v], _mm256_mul_pd(d, d));
            }
        }
    }
}

// Folds the distances of a tile's records into their search state.
inline void keepSmallest(__m256d (*sum)[tileVectors], __m256i* keys, __m256i* nodes, long long firstNode) {
    const __m256i magnitude = _mm256_set1_epi64x(0x7fffffffffffffffLL);
    const __m256i laneNode = _mm256_set_epi64x(3, 2, 1, 0);
    const __m256i laneZero = _mm256_set_epi64x(0, 0, 0, -1);
#pragma GCC unroll 4
    for (int r = 0; r < tileRecords; ++r) {
        __m256i bestKey = keys[r];
        __m256i bestNode = nodes[r];
#pragma GCC unroll 4
        for (int v = 0; v < tileVectors; ++v) {
            __m256i key = _mm256_and_si256(_mm256_castpd_si256(sum[r][v]), magnitude);
            if (v == 0 && firstNode == 0) {
                const __m256i nan = _mm256_castpd_si256(_mm256_cmp_pd(sum[r][0], sum[r][0], _CMP_UNORD_Q));
                key = _mm256_andnot_si256(_mm256_and_si256(nan, laneZero), key);
            }
            const __m256i smaller = _mm256_cmpgt_epi64(bestKey, key);
            bestKey = _mm256_blendv_epi8(bestKey, key, smaller);
            bestNode = _mm256_blendv_epi8(
                bestNode, _mm256_add_epi64(laneNode, _mm256_set1_epi64x(firstNode + v * lanes)), smaller);
        }
        keys[r] = bestKey;
        nodes[r] = bestNode;
    }
}

// As in the 512-bit kernel: distances of a tile, then each lane keeps the
// first of its nodes with the smallest key (the distance's bits without the
// sign, which orders distances as numbers and puts NaN above +inf); node 0
// with a NaN distance gets key 0.
inline void searchTile(const double* group, int dimension, const double* const* records,
                       __m256i* keys, __m256i* nodes, long long firstNode) {
    __m256d sum[tileRecords][tileVectors];
#pragma GCC unroll 4
    for (int r = 0; r < tileRecords; ++r)
#pragma GCC unroll 4
        for (int v = 0; v < tileVectors; ++v) sum[r][v] = _mm256_setzero_pd();
    addDistances(group, 0, dimension, records, sum);
    keepSmallest(sum, keys, nodes, firstNode);
}

// Long vectors go in stretches of components, as in the 512-bit kernel.
constexpr int componentStretch = 48;

}  // namespace

std::size_t packedSizeAvx2(long long nodes, int dimension) {
    return static_cast<std::size_t>(groupCount(nodes) * groupNodes) * static_cast<std::size_t>(dimension);
}

void packWeightsAvx2(const double* weights, long long nodes, int dimension, double* packed) {
    const long long groups = groupCount(nodes);
    const std::size_t d = static_cast<std::size_t>(dimension);
    for (long long g = 0; g < groups; ++g) {
        double* out = packed + static_cast<std::size_t>(g * groupNodes) * d;
        for (std::size_t k = 0; k < d; ++k) {
            for (long long l = 0; l < groupNodes; ++l) {
                const long long n = g * groupNodes + l;
                out[k * groupNodes + l] =
                    n < nodes ? weights[static_cast<std::size_t>(n) * d + k] : __builtin_nan("");
            }
        }
    }
}

void winnersAvx2(const double* packed, long long nodes, int dimension,
                 const double* const* records, std::size_t count, int* winners) {
    const long long groups = groupCount(nodes);
    const std::size_t groupDoubles = static_cast<std::size_t>(groupNodes) * static_cast<std::size_t>(dimension);
    __m256i keys[blockRecords];
    __m256i best[blockRecords];
    __m256d sums[blockRecords][tileVectors];
    const double* block[blockRecords];
    for (std::size_t first = 0; first < count; first += blockRecords) {
        const std::size_t taken = count - first < blockRecords ? count - first : blockRecords;
        // A short block repeats its last record up to whole tiles; the
        // repeats' winners are not stored.
        const std::size_t padded = (taken + tileRecords - 1) / tileRecords * tileRecords;
        for (std::size_t r = 0; r < padded; ++r) {
            block[r] = records[first + (r < taken ? r : taken - 1)];
            keys[r] = _mm256_set1_epi64x(0x7fffffffffffffffLL);
            best[r] = _mm256_set1_epi64x(0x7fffffffffffffffLL);
        }
        for (long long g = 0; g < groups; ++g) {
            const double* group = packed + static_cast<std::size_t>(g) * groupDoubles;
            if (dimension <= 2 * componentStretch) {
                for (std::size_t r = 0; r < padded; r += tileRecords)
                    searchTile(group, dimension, block + r, keys + r, best + r, g * groupNodes);
                continue;
            }
            for (std::size_t r = 0; r < padded; ++r)
                for (int v = 0; v < tileVectors; ++v) sums[r][v] = _mm256_setzero_pd();
            for (int k = 0; k < dimension; k += componentStretch) {
                const int end = dimension - k < componentStretch ? dimension : k + componentStretch;
                for (std::size_t r = 0; r < padded; r += tileRecords) {
                    __m256d sum[tileRecords][tileVectors];
#pragma GCC unroll 4
                    for (int t = 0; t < tileRecords; ++t)
#pragma GCC unroll 4
                        for (int v = 0; v < tileVectors; ++v) sum[t][v] = sums[r + t][v];
                    addDistances(group, k, end, block + r, sum);
#pragma GCC unroll 4
                    for (int t = 0; t < tileRecords; ++t)
#pragma GCC unroll 4
                        for (int v = 0; v < tileVectors; ++v) sums[r + t][v] = sum[t][v];
                }
            }
            for (std::size_t r = 0; r < padded; r += tileRecords)
                keepSmallest(sums + r, keys + r, best + r, g * groupNodes);
        }
        // Across lanes the smallest key wins, the first node among equal keys.
        for (std::size_t r = 0; r < taken; ++r) {
            alignas(32) long long key[lanes];
            alignas(32) long long node[lanes];
            _mm256_store_si256(reinterpret_cast<__m256i*>(key), keys[r]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(node), best[r]);
            long long winnerKey = key[0];
            long long winner = node[0];
            for (int l = 1; l < lanes; ++l) {
                if (key[l] < winnerKey || (key[l] == winnerKey && node[l] < winner)) {
                    winnerKey = key[l];
                    winner = node[l];
                }
            }
            winners[first + r] = static_cast<int>(winner);
        }
    }
}
