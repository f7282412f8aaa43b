// The cascade of the searches by bounds for long vectors
// (docs/winner-search.md, "The cascade"): the nodes that the projected
// bounds leave for a record (projection_filter.h, candidates), then the
// bounds in float (Lemma 4F) on those alone, then the exact sum of the few
// that the float bounds cannot rule out, in row-major order by the scan's
// rule. Written once over the operations of eight float lanes (VF) and the
// double lanes of the exact sums (VD); every instruction set uses eight
// float lanes here, so every set gives every candidate the same interval.
//
// The float dot product of a candidate runs along its components: node-major
// rows of the weights less the centre in float (packRows), each stretch of
// chainStretch components in eight lane chains of fused multiply-adds from
// 0, the lanes added by a fixed tree, the stretches' sums added up in order.
//
// Included only by the per-set files; everything in an unnamed namespace.
#pragma once

#include <cstddef>

#include "bounds_filter.h"
#include "candidate_scan.h"
#include "distance.h"
#include "projection_filter.h"

namespace {

template <class VD, class VF>
struct CascadeFilter {
    using Floats = typename VF::Real;
    static_assert(VF::lanes == 8 && BoundsInFloat::chainStretch % 8 == 0);
    static constexpr std::size_t stretch = BoundsInFloat::chainStretch;
    // Candidates whose dot products go side by side.
    static constexpr int side = 4;

    // Rows of nodes [firstNode, endNode) of the float copy: the weights
    // less the centre, as Lemma 4F rounds them, and their norms.
    static void packRows(const double* weights, int dimension, const double* centre, long long firstNode,
                         long long endNode, float* rows, float* norms) {
        const std::size_t d = static_cast<std::size_t>(dimension);
        const std::size_t width = cascadeRowFloats(dimension);
        for (long long n = firstNode; n < endNode; ++n) {
            const double* w = weights + static_cast<std::size_t>(n) * d;
            float* row = rows + static_cast<std::size_t>(n) * width;
            for (std::size_t k = 0; k < d; ++k) row[k] = shiftedToFloat(w[k], centre[k]);
            for (std::size_t k = d; k < width; ++k) row[k] = 0.0f;
            norms[n] = normOf(row, d);
        }
    }

    // The float dot products of the record `a` (in float, padded as a row)
    // with `n` (at most side) rows.
    static void dots(const float* a, const float* const* rows, int n, std::size_t width, float* out) {
        float dot[side] = {};
        for (std::size_t k0 = 0; k0 < width; k0 += stretch) {
            const std::size_t end = width - k0 < stretch ? width : k0 + stretch;
            Floats part[side];
            for (int c = 0; c < side; ++c) part[c] = VF::zero();
            for (std::size_t k = k0; k < end; k += 8) {
                const Floats x = VF::load(a + k);
#pragma GCC unroll 4
                for (int c = 0; c < side; ++c)
                    if (c < n) part[c] = VF::fmadd(x, VF::load(rows[c] + k), part[c]);
            }
            for (int c = 0; c < n; ++c) dot[c] = dot[c] + VF::treeSum(part[c]);
        }
        for (int c = 0; c < n; ++c) out[c] = dot[c];
    }

    // The winner of `record` among `count` candidates (ascending) that hold
    // its winner and every node tied with it; `bound` the exact distance of
    // node `boundNode` (or +inf and -1), which is not summed again.
    // `converted` room for cascadeRowFloats(DIMENSION) floats. Returns the
    // number of distances summed exactly.
    static long long winnerAmong(const float* rows, const float* norms, const double* centre, const double* weights,
                                 int dimension, const double* record, const long long* candidates, std::size_t count,
                                 double bound, long long boundNode, float* converted, int* winner) {
        const double boundDistance = bound;
        const std::size_t d = static_cast<std::size_t>(dimension);
        const std::size_t width = cascadeRowFloats(dimension);
        for (std::size_t k = 0; k < d; ++k) converted[k] = shiftedToFloat(record[k], centre[k]);
        for (std::size_t k = d; k < width; ++k) converted[k] = 0.0f;
        const float recordNorm = normOf(converted, d);
        const IntervalTerms<float> t = BoundsInFloat::terms(dimension);
        // Each candidate's interval, as the float search forms it: both,
        // t = both - 2 P (fused), E fused, L and U.
        constexpr std::size_t most = 4096;
        float lowEnds[most];
        long long summed = 0;
        CandidateScan scan;
        long long batch[16];
        double exact[16];
        int filled = 0;
        auto settle = [&] {
            ProjectionFilter<VD>::exactDistances(record, weights, dimension, batch, filled, exact);
            summed += filled;
            for (int l = 0; l < filled; ++l) {
                scan.offer(batch[l], exact[l]);
                bound = exact[l] < bound ? exact[l] : bound;
            }
            filled = 0;
        };
        // Candidates in chunks of at most `most`: the least upper end of a
        // chunk and the exact sums so far bound the winner's distance.
        for (std::size_t first = 0; first < count; first += most) {
            const std::size_t taken = count - first < most ? count - first : most;
            for (std::size_t c0 = 0; c0 < taken; c0 += side) {
                const int n = taken - c0 < side ? static_cast<int>(taken - c0) : side;
                const float* row[side];
                for (int c = 0; c < n; ++c)
                    row[c] = rows + static_cast<std::size_t>(candidates[first + c0 + c]) * width;
                float dot[side];
                dots(converted, row, n, width, dot);
                for (int c = 0; c < n; ++c) {
                    const float both = recordNorm + norms[candidates[first + c0 + c]];
                    const float distance = __builtin_fmaf(-2.0f, dot[c], both);
                    const float e = __builtin_fmaf(t.relative, both, t.absolute);
                    const float low = (distance - e) * t.below;
                    const float high = (distance + e) * t.above;
                    lowEnds[c0 + c] = low;
                    if (static_cast<double>(high) < bound) bound = high;
                }
            }
            // Every candidate whose lower end is not above the bound is
            // summed exactly, in row-major order, in batches; the bound only
            // comes down, so a batch formed under an older bound holds every
            // node the newer one lets through.
            for (std::size_t c = 0; c < taken; ++c) {
                if (!(static_cast<double>(lowEnds[c]) <= bound)) continue;
                if (candidates[first + c] == boundNode) {
                    // Its distance is known: the nodes before it first.
                    if (filled > 0) settle();
                    scan.offer(boundNode, boundDistance);
                    continue;
                }
                batch[filled++] = candidates[first + c];
                if (filled == 16) settle();
            }
            if (filled > 0) settle();
        }
        *winner = static_cast<int>(scan.winner);
        return summed;
    }
};

}  // namespace
