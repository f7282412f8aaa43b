// The search by proven bounds (docs/winner-search.md, "Dot-product bounds"
// and "Bounds in float"), written once over the vector operations of an
// instruction set (the type V: bounds_avx2.cpp, bounds_avx512.cpp,
// bounds_plain.cpp) and the arithmetic of the bounds (the type A: in double,
// Lemma 4, or in float, Lemma 4F). For every node an interval [L, U] that
// holds its distance DD, from the dot-product form ||a||^2 + ||b||^2 - 2 a.b
// with fused multiply-adds, one node per lane; then every node that a
// record's limit cannot rule out is summed exactly as the scan does, in
// row-major order, from the original doubles.
//
// The limit (docs/winner-search.md, "Limits that fall"): any value at least
// the least distance leaves every node that may win among the candidates,
// so a large map goes by segments of boundsSegmentNodes, and a record's
// limit after each segment is the least of its guess's distance, the upper
// ends met so far and the exact sums so far. (On a map of one segment the
// least upper end of all nodes is known before any sum; a guess would only
// cost its sum.) The intervals of a segment wait in
// the scratch only until its candidates are summed, so that a map of any
// size needs no more room than a segment's.
//
// Every node's interval is formed in a lane of its own by the same
// operations in the same order whatever the width of V, and segments are
// whole groups of every set, so the intervals, the limits, and with them
// the candidates, are the same on every instruction set.
//
// Included only by the per-set files. Everything here lies in an unnamed
// namespace and uses only plain loops and V's operations, so that no
// function compiled for one instruction set can be picked by the linker for
// code that runs without it.
//
// What V provides: Scalar (float or double) and Real, a vector of `lanes`
// of them; tileVectors, the node vectors of a tile (lanes x tileVectors
// nodes a packed group); zero(), load(p), broadcast(x), store(v, p);
// add, sub, mul; fmadd(a, b, c) = a b + c and fnmadd(a, b, c) = c - a b,
// each rounded once; min(a, b), which is b where either is NaN; and
// atMost(v, x), the mask of the lanes where v <= x (none where NaN), lane l
// in bit l.
//
// What A provides: Scalar; chainStretch, the components of one chain of the
// dot product (0: one chain over all of them); shiftsByCentre, whether the
// records and weights are rounded to Scalar less a centre first; fusedTerms,
// whether t and E are formed by fused operations; and terms(dimension), the
// constants of E, L and U.
#pragma once

#include <cstddef>

#include "candidate_scan.h"
#include "distance.h"

namespace {

// The constants of an interval: E = relative both + absolute,
// L = (t - E) below, U = (t + E) above.
template <class Scalar>
struct IntervalTerms {
    Scalar relative, absolute, below, above;
};

// Lemma 4: inputs as they are, one chain of fused multiply-adds in double,
// gamma = gamma_(D+3).
struct BoundsInDouble {
    using Scalar = double;
    static constexpr int chainStretch = 0;
    static constexpr bool shiftsByCentre = false;
    static constexpr bool fusedTerms = false;
    static IntervalTerms<double> terms(int dimension) {
        const double u = 0x1p-53;
        const double gamma = (dimension + 3) * u / (1.0 - (dimension + 3) * u);
        const double eta = 0x1p-1074;
        return {8.0 * gamma, 8.0 * (dimension + 2) * eta, 1.0 - 2.0 * gamma, 1.0 + 2.0 * gamma};
    }
};

// The least float at least `value`.
inline float floatAbove(double value) {
    float f = static_cast<float>(value);
    if (static_cast<double>(f) < value) f = __builtin_nextafterf(f, __builtin_inff());
    return f;
}

// The least Scalar at least `value`: a limit in the bounds' arithmetic.
template <class Scalar>
inline Scalar limitAbove(double value) {
    if constexpr (sizeof(Scalar) == sizeof(float))
        return floatAbove(value);
    else
        return value;
}

// Lemma 4F: inputs less the centre rounded to float, the dot products in
// stretches of 32 components (the error grows with the stretch plus the
// number of stretches, not with DIMENSION). With m stretches of at most K
// components, n = K + m, E = 4 gamma_(n+14) (A + B) + 8 (D + m + 2) 2^-150,
// the interval (t - E)(1 - 4u), (t + E)(1 + 4u), u = 2^-24.
struct BoundsInFloat {
    using Scalar = float;
    static constexpr int chainStretch = 32;
    static constexpr bool shiftsByCentre = true;
    static constexpr bool fusedTerms = true;
    static IntervalTerms<float> terms(int dimension) {
        const int stretches = (dimension + chainStretch - 1) / chainStretch;
        const int n = (dimension < chainStretch ? dimension : chainStretch) + stretches;
        const double u = 0x1p-24;
        const double gamma = (n + 14) * u / (1.0 - (n + 14) * u);
        return {floatAbove(4.0 * gamma), static_cast<float>(8.0 * (dimension + stretches + 2) * 0x1p-150),
                1.0f - 0x1p-22f, 1.0f + 0x1p-22f};
    }
};

// The component of a record or weight less the centre, as Lemma 4F defines
// it: the difference rounded to double, then to float.
inline float shiftedToFloat(double value, double centre) { return static_cast<float>(value - centre); }

// The norm of a vector of D components as the bounds take it: a chain of
// fused multiply-adds in double (each square of a float is exact in double),
// rounded to Scalar.
template <class Scalar>
inline Scalar normOf(const Scalar* v, std::size_t d) {
    double norm = 0.0;
    for (std::size_t k = 0; k < d; ++k)
        norm = __builtin_fma(static_cast<double>(v[k]), static_cast<double>(v[k]), norm);
    return static_cast<Scalar>(norm);
}

// The weights of groups [firstGroup, endGroup) less `centre`, rounded to
// float and packed (groups of groupNodes nodes, component-major, NaN
// padding), with their norms (0 for the padding).
inline void packShiftedWeights(const double* weights, long long nodes, int dimension, const double* centre,
                               long long groupNodes, long long firstGroup, long long endGroup, float* packed,
                               float* norms) {
    const std::size_t d = static_cast<std::size_t>(dimension);
    for (long long g = firstGroup; g < endGroup; ++g) {
        float* out = packed + static_cast<std::size_t>(g * groupNodes) * d;
        for (long long l = 0; l < groupNodes; ++l) {
            const long long n = g * groupNodes + l;
            const double* w = weights + static_cast<std::size_t>(n) * d;
            double norm = 0.0;
            for (std::size_t k = 0; k < d; ++k) {
                const float b = n < nodes ? shiftedToFloat(w[k], centre[k]) : __builtin_nanf("");
                out[k * static_cast<std::size_t>(groupNodes) + static_cast<std::size_t>(l)] = b;
                norm = __builtin_fma(static_cast<double>(b), static_cast<double>(b), norm);
            }
            norms[n] = n < nodes ? static_cast<float>(norm) : 0.0f;
        }
    }
}

// The norms of the weights (node-major) as the bounds in double take them.
inline void doubleNorms(const double* weights, long long nodes, int dimension, double* norms) {
    const std::size_t d = static_cast<std::size_t>(dimension);
    for (long long n = 0; n < nodes; ++n) norms[n] = normOf(weights + static_cast<std::size_t>(n) * d, d);
}

template <class V, class A>
struct BoundsFilter {
    using Scalar = typename A::Scalar;
    using Real = typename V::Real;
    static_assert(sizeof(typename V::Scalar) == sizeof(Scalar));
    static constexpr int lanes = V::lanes;
    static constexpr int tileVectors = V::tileVectors;
    static constexpr int tileRecords = 4;
    static constexpr long long groupNodes = static_cast<long long>(lanes) * tileVectors;
    // Records that share one pass over the packed weights, at most.
    static constexpr std::size_t mostBlock = 32;

    // Adds the products of components [first, end) of a tile's records and
    // the group's nodes to `dot`, one chain per lane.
    static inline void addProducts(const Scalar* group, std::size_t first, std::size_t end,
                                   const Scalar* const* rows, Real (*dot)[tileVectors]) {
        for (std::size_t k = first; k < end; ++k) {
            const Scalar* w = group + k * static_cast<std::size_t>(groupNodes);
            Real weight[tileVectors];
#pragma GCC unroll 4
            for (int v = 0; v < tileVectors; ++v) weight[v] = V::load(w + v * lanes);
#pragma GCC unroll 4
            for (int r = 0; r < tileRecords; ++r) {
                const Real x = V::broadcast(rows[r][k]);
#pragma GCC unroll 4
                for (int v = 0; v < tileVectors; ++v) dot[r][v] = V::fmadd(x, weight[v], dot[r][v]);
            }
        }
    }

    static inline void zeroTile(Real (*sum)[tileVectors]) {
#pragma GCC unroll 4
        for (int r = 0; r < tileRecords; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < tileVectors; ++v) sum[r][v] = V::zero();
    }

    // The dot products of a tile's records with the group's nodes: one chain
    // over every component, or (Lemma 4F) chains of chainStretch components
    // from 0 whose results are added up in order.
    static inline void tileDots(const Scalar* group, std::size_t d, const Scalar* const* rows,
                                Real (*dot)[tileVectors]) {
        zeroTile(dot);
        if constexpr (A::chainStretch == 0) {
            addProducts(group, 0, d, rows, dot);
        } else {
            constexpr std::size_t stretch = A::chainStretch;
            for (std::size_t k0 = 0; k0 < d; k0 += stretch) {
                const std::size_t end = d - k0 < stretch ? d : k0 + stretch;
                Real part[tileRecords][tileVectors];
                zeroTile(part);
                addProducts(group, k0, end, rows, part);
#pragma GCC unroll 4
                for (int r = 0; r < tileRecords; ++r)
#pragma GCC unroll 4
                    for (int v = 0; v < tileVectors; ++v) dot[r][v] = V::add(dot[r][v], part[r][v]);
            }
        }
    }

    // `packed`: the weights (less the centre, in float) packed in groups of
    // groupNodes; `norms` one per packed node; `weights` node-major for the
    // exact sums; `centre` for the bounds in float; `guesses` a node for
    // each record whose distance starts its limit, or null; `converted` room
    // for mostBlock x DIMENSION Scalars (the records less the centre).
    static long long run(const Scalar* packed, const Scalar* norms, const double* centre, const double* weights,
                         long long nodes, int dimension, const double* const* records, const int* guesses,
                         std::size_t count, Scalar* scratch, std::size_t scratchSize, Scalar* converted,
                         int* winners) {
        static_assert(boundsSegmentNodes % groupNodes == 0);
        const long long groups = (nodes + groupNodes - 1) / groupNodes;
        const std::size_t d = static_cast<std::size_t>(dimension);
        const std::size_t groupScalars = static_cast<std::size_t>(groupNodes) * d;
        const std::size_t padded = static_cast<std::size_t>(groups * groupNodes);
        const std::size_t segment = boundsSegment(padded);
        const IntervalTerms<Scalar> terms = A::terms(dimension);
        const Real relative = V::broadcast(terms.relative);
        const Real absolute = V::broadcast(terms.absolute);
        const Real below = V::broadcast(terms.below);
        const Real above = V::broadcast(terms.above);
        const Real two = V::broadcast(Scalar{2});
        // Records that share one pass over the packed weights (each group's
        // weights stay in the cache for all their tiles): as many whole
        // tiles as the scratch holds segments of lower ends, at most
        // mostBlock.
        std::size_t block = scratchSize / segment / tileRecords * tileRecords;
        block = block < tileRecords ? tileRecords : (block > mostBlock ? mostBlock : block);
        long long summed = 0;
        const double* list[mostBlock];
        const Scalar* rows[mostBlock];
        Scalar recordNorm[mostBlock];
        Real leastUpper[mostBlock];
        Scalar limit[mostBlock];
        CandidateScan scan[mostBlock];
        // A record whose limit is finite when a segment starts keeps the
        // lower ends only of the vectors that have a lane within it (the
        // limit only falls, so no other lane can be a candidate), and the
        // scan visits only those: `kept` of them at `offsets`. An open
        // record keeps them all.
        bool open[mostBlock];
        std::size_t kept[mostBlock];
        unsigned short offsets[mostBlock][boundsSegmentNodes / lanes];
        const Scalar infinity = static_cast<Scalar>(__builtin_inf());
        for (std::size_t first = 0; first < count; first += block) {
            const std::size_t taken = count - first < block ? count - first : block;
            // A short block repeats its last record up to whole tiles.
            const std::size_t tiles = (taken + tileRecords - 1) / tileRecords;
            for (std::size_t r = 0; r < tiles * tileRecords; ++r) {
                list[r] = records[first + (r < taken ? r : taken - 1)];
                if constexpr (A::shiftsByCentre) {
                    Scalar* a = converted + r * d;
                    for (std::size_t k = 0; k < d; ++k) a[k] = shiftedToFloat(list[r][k], centre[k]);
                    rows[r] = a;
                } else {
                    rows[r] = list[r];
                }
                recordNorm[r] = normOf(rows[r], d);
                leastUpper[r] = V::broadcast(infinity);
            }
            for (std::size_t r = 0; r < tiles * tileRecords; ++r) limit[r] = infinity;
            for (std::size_t r = 0; r < taken; ++r) {
                scan[r] = CandidateScan{};
                const long long guess = guesses != nullptr && segment < padded ? guesses[first + r] : -1;
                if (guess >= 0 && guess < nodes)
                    limit[r] = limitAbove<Scalar>(
                        squaredDistance(list[r], weights + static_cast<std::size_t>(guess) * d, dimension));
            }
            for (std::size_t start = 0; start < padded; start += segment) {
                const std::size_t end = padded - start < segment ? padded : start + segment;
                for (std::size_t r = 0; r < tiles * tileRecords; ++r) {
                    open[r] = !(limit[r] < infinity) || segment > boundsSegmentNodes;
                    kept[r] = 0;
                }
                for (long long g = static_cast<long long>(start) / groupNodes;
                     g < static_cast<long long>(end) / groupNodes; ++g) {
                    const Scalar* group = packed + static_cast<std::size_t>(g) * groupScalars;
                    for (std::size_t t = 0; t < tiles; ++t) {
                        Real dot[tileRecords][tileVectors];
                        tileDots(group, d, rows + t * tileRecords, dot);
#pragma GCC unroll 4
                        for (int r = 0; r < tileRecords; ++r) {
                            const std::size_t row = t * tileRecords + static_cast<std::size_t>(r);
                            const Real xx = V::broadcast(recordNorm[row]);
#pragma GCC unroll 4
                            for (int v = 0; v < tileVectors; ++v) {
                                const std::size_t node = static_cast<std::size_t>(g * groupNodes + v * lanes);
                                const Real both = V::add(xx, V::load(norms + node));
                                // both - 2 P: 2 P is exact, so fused or not the
                                // difference is rounded once.
                                Real distance, e;
                                if constexpr (A::fusedTerms) {
                                    distance = V::fnmadd(two, dot[r][v], both);
                                    e = V::fmadd(relative, both, absolute);
                                } else {
                                    distance = V::sub(both, V::mul(two, dot[r][v]));
                                    e = V::add(V::mul(relative, both), absolute);
                                }
                                const Real low = V::mul(V::sub(distance, e), below);
                                const Real high = V::mul(V::add(distance, e), above);
                                const std::size_t at = node - start;
                                if (open[row]) {
                                    V::store(low, scratch + row * segment + at);
                                } else if (V::atMost(low, limit[row]) != 0) {
                                    V::store(low, scratch + row * segment + at);
                                    offsets[row][kept[row]++] = static_cast<unsigned short>(at);
                                }
                                // Padding nodes (NaN weights) give NaN, and min
                                // takes its second operand where either is NaN.
                                leastUpper[row] = V::min(high, leastUpper[row]);
                            }
                        }
                    }
                }
                // Every node of the segment whose lower end is not above the
                // limit is summed exactly, in row-major order, by the scan's
                // rule; the limit falls only between segments.
                for (std::size_t r = 0; r < taken; ++r) {
                    alignas(64) Scalar upper[lanes];
                    V::store(leastUpper[r], upper);
                    Scalar least = limit[r];
                    for (int l = 0; l < lanes; ++l) least = upper[l] < least ? upper[l] : least;
                    const Scalar* low = scratch + r * segment;
                    // Lanes whose lower end is not above the limit (the NaN of
                    // padding nodes never).
                    const auto sumWithin = [&](std::size_t n0) {
                        unsigned mask = V::atMost(V::load(low + n0), least);
                        while (mask != 0) {
                            const long long node = static_cast<long long>(start + n0) + __builtin_ctz(mask);
                            mask &= mask - 1;
                            const double sum =
                                squaredDistance(list[r], weights + static_cast<std::size_t>(node) * d, dimension);
                            ++summed;
                            scan[r].offer(node, sum);
                        }
                    };
                    if (open[r])
                        for (std::size_t n0 = 0; n0 < end - start; n0 += lanes) sumWithin(n0);
                    else
                        for (std::size_t i = 0; i < kept[r]; ++i) sumWithin(offsets[r][i]);
                    if (scan[r].winner >= 0) {
                        const Scalar exact = limitAbove<Scalar>(scan[r].minimum);
                        least = exact < least ? exact : least;
                    }
                    limit[r] = least;
                }
            }
            for (std::size_t r = 0; r < taken; ++r) winners[first + r] = static_cast<int>(scan[r].winner);
        }
        return summed;
    }
};

}  // namespace
