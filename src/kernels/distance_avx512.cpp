// Winner search with 512-bit vectors: eight nodes per vector, one per lane.
//
// Compiled with -mavx512f and called only where the processor has it. Only
// intrinsics and plain loops here: an inline function of a library header
// compiled in this file could be picked by the linker for the whole program
// and run on a processor without these instructions.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "distance.h"

namespace {

constexpr int lanes = 8;
constexpr int tileVectors = 4;                      // node vectors per tile
constexpr int tileRecords = 4;                      // records per tile
constexpr long long groupNodes = lanes * tileVectors;  // nodes per packed group
// Records that share one pass over the packed weights; their search state
// (per lane: smallest key so far and its node) stays in the cache meanwhile.
constexpr std::size_t blockRecords = 32;

long long groupCount(long long nodes) { return (nodes + groupNodes - 1) / groupNodes; }

// Distances of tileRecords records to the groupNodes nodes of one group, then
// folded into the records' search state. A distance's key is its bit pattern
// with the sign cleared: distances are +0.0 or more, +inf or NaN, and their
// keys order them as numbers do with every NaN above +inf. Each lane keeps the
// first node of its own (ascending) nodes with the smallest key; node 0 with
// a NaN distance gets key 0, so that it wins as the scan lets it.
inline void addDistances(const double* group, int firstComponent, int endComponent,
                         const double* const* records, __m512d (*sum)[tileVectors]) {
    for (int k = firstComponent; k < endComponent; ++k) {
        const double* w = group + static_cast<std::size_t>(k) * groupNodes;
        __m512d weight[tileVectors];
#pragma GCC unroll 4
        for (int v = 0; v < tileVectors; ++v) weight[v] = _mm512_loadu_pd(w + v * lanes);
#pragma GCC unroll 4
        for (int r = 0; r < tileRecords; ++r) {
            const __m512d x = _mm512_set1_pd(records[r][k]);
#pragma GCC unroll 4
            for (int v = 0; v < tileVectors; ++v) {
                const __m512d d = _mm512_sub_pd(x, weight[v]);
                sum[r][v] = _mm512_add_pd(sum[r][v], _mm512_mul_pd(d, d));
            }
        }
    }
}

// Folds the distances of a tile's records into their search state.
inline void keepSmallest(__m512d (*sum)[tileVectors], __m512i* keys, __m512i* nodes, long long firstNode) {
    const __m512i magnitude = _mm512_set1_epi64(0x7fffffffffffffffLL);
    const __m512i laneNode = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
#pragma GCC unroll 4
    for (int r = 0; r < tileRecords; ++r) {
        __m512i bestKey = keys[r];
        __m512i bestNode = nodes[r];
#pragma GCC unroll 4
        for (int v = 0; v < tileVectors; ++v) {
            __m512i key = _mm512_and_si512(_mm512_castpd_si512(sum[r][v]), magnitude);
            if (v == 0 && firstNode == 0) {
                const __mmask8 nanAtNodeZero =
                    _mm512_cmp_pd_mask(sum[r][0], sum[r][0], _CMP_UNORD_Q) & 1;
                key = _mm512_mask_mov_epi64(key, nanAtNodeZero, _mm512_setzero_si512());
            }
            const __mmask8 smaller = _mm512_cmplt_epi64_mask(key, bestKey);
            bestKey = _mm512_mask_mov_epi64(bestKey, smaller, key);
            bestNode = _mm512_mask_mov_epi64(
                bestNode, smaller, _mm512_add_epi64(laneNode, _mm512_set1_epi64(firstNode + v * lanes)));
        }
        keys[r] = bestKey;
        nodes[r] = bestNode;
    }
}

// Distances of tileRecords records to the groupNodes nodes of one group, then
// folded into the records' search state. A distance's key is its bit pattern
// with the sign cleared: distances are +0.0 or more, +inf or NaN, and their
// keys order them as numbers do with every NaN above +inf. Each lane keeps the
// first node of its own (ascending) nodes with the smallest key; node 0 with
// a NaN distance gets key 0, so that it wins as the scan lets it.
inline void searchTile(const double* group, int dimension, const double* const* records,
                       __m512i* keys, __m512i* nodes, long long firstNode) {
    __m512d sum[tileRecords][tileVectors];
#pragma GCC unroll 4
    for (int r = 0; r < tileRecords; ++r)
#pragma GCC unroll 4
        for (int v = 0; v < tileVectors; ++v) sum[r][v] = _mm512_setzero_pd();
    addDistances(group, 0, dimension, records, sum);
    keepSmallest(sum, keys, nodes, firstNode);
}

// Long vectors: the group's weights exceed the first-level cache, so the
// components go in stretches, each stretch of weights serving every tile of
// the block while it is in the cache; the sums wait in memory between
// stretches and go on in component order.
constexpr int componentStretch = 48;

}  // namespace

std::size_t packedSizeAvx512(long long nodes, int dimension) {
    return static_cast<std::size_t>(groupCount(nodes) * groupNodes) * static_cast<std::size_t>(dimension);
}

void packWeightsAvx512(const double* weights, long long nodes, int dimension, double* packed) {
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

void winnersAvx512(const double* packed, long long nodes, int dimension,
                   const double* const* records, std::size_t count, int* winners) {
    const long long groups = groupCount(nodes);
    const std::size_t groupDoubles = static_cast<std::size_t>(groupNodes) * static_cast<std::size_t>(dimension);
    __m512i keys[blockRecords];
    __m512i best[blockRecords];
    __m512d sums[blockRecords][tileVectors];
    const double* block[blockRecords];
    for (std::size_t first = 0; first < count; first += blockRecords) {
        const std::size_t taken = count - first < blockRecords ? count - first : blockRecords;
        // A short block repeats its last record up to whole tiles; the
        // repeats' winners are not stored.
        const std::size_t padded = (taken + tileRecords - 1) / tileRecords * tileRecords;
        for (std::size_t r = 0; r < padded; ++r) {
            block[r] = records[first + (r < taken ? r : taken - 1)];
            keys[r] = _mm512_set1_epi64(0x7fffffffffffffffLL);
            best[r] = _mm512_set1_epi64(0x7fffffffffffffffLL);
        }
        for (long long g = 0; g < groups; ++g) {
            const double* group = packed + static_cast<std::size_t>(g) * groupDoubles;
            if (dimension <= 2 * componentStretch) {
                for (std::size_t r = 0; r < padded; r += tileRecords)
                    searchTile(group, dimension, block + r, keys + r, best + r, g * groupNodes);
                continue;
            }
            for (std::size_t r = 0; r < padded; ++r)
                for (int v = 0; v < tileVectors; ++v) sums[r][v] = _mm512_setzero_pd();
            for (int k = 0; k < dimension; k += componentStretch) {
                const int end = dimension - k < componentStretch ? dimension : k + componentStretch;
                for (std::size_t r = 0; r < padded; r += tileRecords) {
                    __m512d sum[tileRecords][tileVectors];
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
            alignas(64) long long key[lanes];
            alignas(64) long long node[lanes];
            _mm512_store_si512(key, keys[r]);
            _mm512_store_si512(node, best[r]);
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
