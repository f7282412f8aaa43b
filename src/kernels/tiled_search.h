// The blocked winner search of the vector kernels, written once over the
// vector operations of an instruction set (the type V, one per file:
// distance_avx2.cpp, distance_avx512.cpp).
//
// Included only by those files, each compiled for its own instruction set.
// Everything here lies in an unnamed namespace and uses only plain loops and
// V's intrinsics, so that no function compiled for one instruction set can be
// picked by the linker for code that runs without it.
//
// What V provides: Real (a vector of doubles) and Key (a vector of 64-bit
// integers) of `lanes` lanes; tileVectors, the node vectors of a tile;
// zero(), load(p), broadcast(x), addSquare(sum, x, w) = sum + (x - w)^2;
// key(sum), the distance's bits without the sign; zeroKeyIfNaNInLaneZero(key,
// sum); keepSmaller(bestKey, bestNode, key, firstNode), lane by lane;
// allGreater(sum, x); maxKey(); store(key, out).
#pragma once

#include <cstddef>

#include "distance.h"

namespace {

template <class V>
struct TiledSearch {
    using Real = typename V::Real;
    using Key = typename V::Key;
    static constexpr int lanes = V::lanes;
    static constexpr int tileVectors = V::tileVectors;
    static constexpr int tileRecords = 4;
    static constexpr long long groupNodes = static_cast<long long>(lanes) * tileVectors;
    // Records that share one pass over the packed weights; their search
    // state (per lane: smallest key so far and its node) stays in the cache.
    static constexpr std::size_t blockRecords = 32;
    // Long vectors: the group's weights exceed the first-level cache, so the
    // components go in stretches, each stretch of weights serving every tile
    // of the block while it is in the cache; the sums wait in memory between
    // stretches and go on in component order.
    static constexpr int componentStretch = 48;
    // Components between two looks at whether a tile can be abandoned.
    static constexpr int abandonStep = 8;

    // Adds components [first, end) of the distances of a tile's records to
    // the group's nodes.
    static inline void addDistances(const double* group, int first, int end, const double* const* records,
                                    Real (*sum)[tileVectors]) {
        for (int k = first; k < end; ++k) {
            const double* w = group + static_cast<std::size_t>(k) * groupNodes;
            Real weight[tileVectors];
#pragma GCC unroll 4
            for (int v = 0; v < tileVectors; ++v) weight[v] = V::load(w + v * lanes);
#pragma GCC unroll 4
            for (int r = 0; r < tileRecords; ++r) {
                const Real x = V::broadcast(records[r][k]);
#pragma GCC unroll 4
                for (int v = 0; v < tileVectors; ++v) sum[r][v] = V::addSquare(sum[r][v], x, weight[v]);
            }
        }
    }

    // Folds a tile's distances into its records' search state. A key orders
    // distances as numbers do (they are +0.0 or more, +inf or NaN) with every
    // NaN above +inf; each lane keeps the first of its (ascending) nodes with
    // the smallest key; node 0 with a NaN distance gets key 0, so that it
    // wins as the scan lets it.
    static inline void keepSmallest(Real (*sum)[tileVectors], Key* keys, Key* nodes, long long firstNode) {
#pragma GCC unroll 4
        for (int r = 0; r < tileRecords; ++r) {
#pragma GCC unroll 4
            for (int v = 0; v < tileVectors; ++v) {
                Key key = V::key(sum[r][v]);
                if (v == 0 && firstNode == 0) key = V::zeroKeyIfNaNInLaneZero(key, sum[r][0]);
                V::keepSmaller(keys[r], nodes[r], key, firstNode + v * lanes);
            }
        }
    }

    // Whether every partial sum of the tile is greater than its record's
    // bound (false where either is NaN).
    static inline bool allAbove(Real (*sum)[tileVectors], const double* bound) {
        bool above = true;
#pragma GCC unroll 4
        for (int r = 0; r < tileRecords; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < tileVectors; ++v) above = above && V::allGreater(sum[r][v], bound[r]);
        return above;
    }

    // Lowers each of the tile's bounds to the smallest distance its lanes
    // hold (a NaN key, as a double, lowers nothing).
    static inline void lowerBounds(const Key* keys, double* bound) {
        for (int r = 0; r < tileRecords; ++r) {
            alignas(64) long long key[lanes];
            V::store(keys[r], key);
            for (int l = 0; l < lanes; ++l) {
                const double d = __builtin_bit_cast(double, key[l]);
                if (d < bound[r]) bound[r] = d;
            }
        }
    }

    static inline void zeroTile(Real (*sum)[tileVectors]) {
#pragma GCC unroll 4
        for (int r = 0; r < tileRecords; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < tileVectors; ++v) sum[r][v] = V::zero();
    }

    static long long countOf(long long a, long long most) { return a < most ? a : most; }

    static long long run(const double* packed, long long nodes, int dimension, const double* const* records,
                         std::size_t count, double* bounds, int* winners) {
        const long long groups = (nodes + groupNodes - 1) / groupNodes;
        const std::size_t groupDoubles = static_cast<std::size_t>(groupNodes) * static_cast<std::size_t>(dimension);
        Key keys[blockRecords];
        Key best[blockRecords];
        Real sums[blockRecords][tileVectors];
        const double* block[blockRecords];
        double bound[blockRecords];
        long long whole = 0;
        for (std::size_t first = 0; first < count; first += blockRecords) {
            const std::size_t taken = count - first < blockRecords ? count - first : blockRecords;
            // A short block repeats its last record up to whole tiles; the
            // repeats' winners are not stored.
            const std::size_t padded = (taken + tileRecords - 1) / tileRecords * tileRecords;
            for (std::size_t r = 0; r < padded; ++r) {
                const std::size_t from = first + (r < taken ? r : taken - 1);
                block[r] = records[from];
                bound[r] = bounds != nullptr ? bounds[from] : __builtin_inf();
                keys[r] = V::maxKey();
                best[r] = V::maxKey();
            }
            for (long long g = 0; g < groups; ++g) {
                const double* group = packed + static_cast<std::size_t>(g) * groupDoubles;
                const long long firstNode = g * groupNodes;
                const long long groupReal = countOf(nodes - firstNode, groupNodes);
                if (bounds != nullptr && g > 0) {
                    // Each tile on its own, abandoned once every one of its
                    // partial sums is greater than its record's bound.
                    for (std::size_t r = 0; r < padded; r += tileRecords) {
                        Real sum[tileRecords][tileVectors];
                        zeroTile(sum);
                        int k = 0;
                        while (k < dimension) {
                            const int end = dimension - k < abandonStep ? dimension : k + abandonStep;
                            addDistances(group, k, end, block + r, sum);
                            k = end;
                            if (k < dimension && allAbove(sum, bound + r)) break;
                        }
                        if (k < dimension) continue;
                        keepSmallest(sum, keys + r, best + r, firstNode);
                        lowerBounds(keys + r, bound + r);
                        whole += countOf(static_cast<long long>(taken - r), tileRecords) * groupReal;
                    }
                    continue;
                }
                whole += static_cast<long long>(taken) * groupReal;
                if (dimension <= 2 * componentStretch) {
                    for (std::size_t r = 0; r < padded; r += tileRecords) {
                        Real sum[tileRecords][tileVectors];
                        zeroTile(sum);
                        addDistances(group, 0, dimension, block + r, sum);
                        keepSmallest(sum, keys + r, best + r, firstNode);
                    }
                } else {
                    for (std::size_t r = 0; r < padded; ++r)
                        for (int v = 0; v < tileVectors; ++v) sums[r][v] = V::zero();
                    for (int k = 0; k < dimension; k += componentStretch) {
                        const int end = dimension - k < componentStretch ? dimension : k + componentStretch;
                        for (std::size_t r = 0; r < padded; r += tileRecords) {
                            // The tile's sums in registers while it adds.
                            Real sum[tileRecords][tileVectors];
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
                        keepSmallest(sums + r, keys + r, best + r, firstNode);
                }
                if (bounds != nullptr)
                    for (std::size_t r = 0; r < padded; r += tileRecords) lowerBounds(keys + r, bound + r);
            }
            // Across lanes the smallest key wins, the first node among equal keys.
            for (std::size_t r = 0; r < taken; ++r) {
                alignas(64) long long key[lanes];
                alignas(64) long long node[lanes];
                V::store(keys[r], key);
                V::store(best[r], node);
                winners[first + r] = static_cast<int>(firstSmallestKey(key, node, lanes));
                if (bounds != nullptr) bounds[first + r] = bound[r];
            }
        }
        return whole;
    }
};

}  // namespace
