// The search by projected bounds (docs/winner-search.md, "Projected
// bounds", Lemmas 6 and 7 and the constants below them), written once over
// the vector operations of an instruction set (the type V of
// vector_ops_*.h, lanes of doubles: projection_bounds_avx2.cpp,
// projection_bounds_avx512.cpp, projection_bounds_plain.cpp). Each lane is a
// node (or a candidate) of its own, and every sum that lanes share is formed
// in eight partial sums whatever the width, so that every set gives the same
// bounds.
//
// Every constant below inflates or deflates a computed value so that it is a
// proven upper or lower bound; the comments name the quantity bounded.
//
// Included only by the per-set files; everything in an unnamed namespace.
#pragma once

#include <cmath>
#include <cstddef>

#include "candidate_scan.h"
#include "distance.h"
#include "projection_bounds.h"

namespace {

constexpr double u = 0x1p-53;    // unit roundoff
constexpr double eta = 0x1p-1074;  // smallest subnormal

inline double roundingGamma(double n) { return n * u / (1.0 - n * u); }

// Nodes per block of the pass over the images: their partial sums stay in
// registers.
constexpr std::size_t block = 16;

// Candidates summed exactly side by side, each in a lane of its own.
constexpr int side = 16;

// Partial sums of a sum that lanes share: the bounds hold for a sum of n
// terms formed in any order, so these sums take eight partial sums (lane l
// the terms l, l + 8, ...) and add them up at the end.
constexpr std::size_t partLanes = 8;

inline double laneTotal(const double* part) {
    double s = 0.0;
    for (std::size_t l = 0; l < partLanes; ++l) s = s + part[l];
    return s;
}

// What the bounds of a record or a node start from (Lemma 7 (a), (b), (e)):
// its image fl(Q v), an upper bound on ||v||, fl(sum of (v - m)^2),
// fl(sum of (fl(Q v) - fl(Q m))^2) and the bound on ||fl(Q v) - Q v||.
struct VectorSums {
    double norm, toMean, imageToMean, imageError;
};

template <class V>
struct ProjectionFilter {
    using Real = typename V::Real;
    static constexpr int lanes = V::lanes;
    static_assert(partLanes % lanes == 0 && block % lanes == 0 && side % lanes == 0 && projectionRows % lanes == 0);

    // fl(sum of (a[c] - b[c])^2) in the eight partial sums; b null for the
    // sum of a[c]^2.
    static double squareSum(const double* a, const double* b, std::size_t n) {
        constexpr int vectors = static_cast<int>(partLanes) / lanes;
        Real part[vectors];
        for (int v = 0; v < vectors; ++v) part[v] = V::zero();
        std::size_t c = 0;
        for (; c + partLanes <= n; c += partLanes) {
#pragma GCC unroll 2
            for (int v = 0; v < vectors; ++v) {
                Real d = V::load(a + c + lanes * v);
                if (b != nullptr) d = V::sub(d, V::load(b + c + lanes * v));
                part[v] = V::add(part[v], V::mul(d, d));
            }
        }
        alignas(64) double all[partLanes];
        for (int v = 0; v < vectors; ++v) V::store(part[v], all + lanes * v);
        for (; c < n; ++c) {
            const double diff = b != nullptr ? a[c] - b[c] : a[c];
            all[0] = all[0] + diff * diff;
        }
        return laneTotal(all);
    }

    // The image fl(Q v) of a vector under the basis (held transposed: for
    // each component, the k rows' entries side by side), each row's sum in a
    // lane.
    static void imageOf(const ProjectionFrame& f, const double* v, double* image) {
        constexpr int vectors = projectionRows / lanes;
        Real acc[vectors];
        for (int i = 0; i < vectors; ++i) acc[i] = V::zero();
        const double* q = f.basisByComponent.data();
        for (std::size_t c = 0; c < static_cast<std::size_t>(f.dimension); ++c, q += projectionRows) {
            const Real vc = V::broadcast(v[c]);
#pragma GCC unroll 4
            for (int i = 0; i < vectors; ++i) acc[i] = V::add(acc[i], V::mul(V::load(q + lanes * i), vc));
        }
        for (int i = 0; i < vectors; ++i) V::store(acc[i], image + lanes * i);
    }

    // An upper bound on the Euclidean norm of the n values v (Lemma 7 (a)).
    static double normAbove(const double* v, std::size_t n) {
        const double s = squareSum(v, nullptr, n);
        return std::sqrt((s + static_cast<double>(n) * eta) *
                         (1.0 + 2.0 * roundingGamma(static_cast<double>(n) + 1)) * (1.0 + 16 * u)) *
               (1.0 + 16 * u);
    }

    // The exact distances of `n` (at most `side`) candidates, each summed in
    // a lane of its own as the scan sums it: from 0.0, component by
    // component, d = x - w, s = s + d*d, each operation rounded on its own.
    // `lanes` components of `lanes` candidates are read at a time and
    // transposed.
    static void exactDistances(const double* x, const double* weights, int dimension, const long long* nodes, int n,
                               double* out) {
        const std::size_t d = static_cast<std::size_t>(dimension);
        const double* w[side];
        for (int l = 0; l < side; ++l) w[l] = weights + static_cast<std::size_t>(nodes[l < n ? l : 0]) * d;
        const int groups = (n + lanes - 1) / lanes;
        Real s[side / lanes];
        for (int g = 0; g < side / lanes; ++g) s[g] = V::zero();
        std::size_t k = 0;
        for (; k + lanes <= d; k += lanes) {
            Real xs[lanes];
            for (int c = 0; c < lanes; ++c) xs[c] = V::broadcast(x[k + static_cast<std::size_t>(c)]);
            for (int g = 0; g < groups; ++g) {
                // Component k + c of the group's candidates in c's vector.
                Real column[lanes];
                V::loadColumns(w + lanes * g, k, column);
                Real sum = s[g];
#pragma GCC unroll 8
                for (int c = 0; c < lanes; ++c) {
                    const Real diff = V::sub(xs[c], column[c]);
                    sum = V::add(sum, V::mul(diff, diff));
                }
                s[g] = sum;
            }
        }
        for (; k < d; ++k) {
            const Real xk = V::broadcast(x[k]);
            for (int g = 0; g < groups; ++g) {
                const Real diff = V::sub(xk, V::column(w + lanes * g, k));
                s[g] = V::add(s[g], V::mul(diff, diff));
            }
        }
        alignas(64) double all[side];
        for (int g = 0; g < groups; ++g) V::store(s[g], all + lanes * g);
        for (int l = 0; l < n; ++l) out[l] = all[l];
    }

    static VectorSums sumsOf(const ProjectionFrame& f, const double* v, double* image) {
        const std::size_t d = static_cast<std::size_t>(f.dimension);
        const ProjectionFrame::Terms& t = f.terms;
        imageOf(f, v, image);
        double imageToMean = 0.0;
        for (std::size_t i = 0; i < projectionRows; ++i) {
            const double diff = image[i] - f.meanImage[i];
            imageToMean = imageToMean + diff * diff;
        }
        const double norm = normAbove(v, d);
        const double imageError = t.sk * (t.gD * f.rowNorm * norm + t.D * eta) * (1.0 + 16 * u);
        return {norm, squareSum(v, f.mean.data(), d), imageToMean, imageError};
    }

    static bool buildFrame(const double* weights, long long nodes, int dimension, const std::vector<double>& basis,
                           ProjectionFrame& f) {
        const std::size_t d = static_cast<std::size_t>(dimension);
        constexpr int k = projectionRows;
        constexpr std::size_t kk = projectionRows;
        if (basis.size() != kk * d || nodes <= 0) return false;
        f.dimension = dimension;
        f.nodes = nodes;
        f.padded = (static_cast<std::size_t>(nodes) + block - 1) / block * block;
        f.basisByComponent.resize(d * kk);
        for (std::size_t i = 0; i < kk; ++i)
            for (std::size_t c = 0; c < d; ++c) f.basisByComponent[c * kk + i] = basis[i * d + c];
        const double D = static_cast<double>(dimension);
        const double gD = roundingGamma(D);
        // Gershgorin on G = Q Q^T from its computed entries (Lemma 7 (c)).
        std::vector<double> g(kk * kk);
        for (std::size_t i = 0; i < kk; ++i)
            for (std::size_t j = 0; j < kk; ++j) {
                double part[partLanes] = {};
                std::size_t c = 0;
                for (; c + partLanes <= d; c += partLanes)
                    for (std::size_t l = 0; l < partLanes; ++l)
                        part[l] = part[l] + basis[i * d + c + l] * basis[j * d + c + l];
                for (; c < d; ++c) part[0] = part[0] + basis[i * d + c] * basis[j * d + c];
                g[i * kk + j] = laneTotal(part);
            }
        double rho2 = 0.0;
        for (std::size_t i = 0; i < kk; ++i) {
            const double r = (g[i * kk + i] + D * eta) * (1.0 + 2.0 * gD) * (1.0 + 16 * u);
            rho2 = r > rho2 ? r : rho2;
        }
        // The pair term's constant (Lemma 7 (d)) assumes rows of norm at most
        // 1.01 and eigenvalues at most 1.03; Gram-Schmidt gives 1 to a few u.
        if (!(rho2 <= 1.02)) return false;
        f.rowNorm = std::sqrt(rho2) * (1.0 + 16 * u);
        const double entryError = (gD * rho2 + D * eta) * (1.0 + 16 * u);
        const double gk = roundingGamma(static_cast<double>(k));
        double high = 0.0, low = 1e300;
        for (std::size_t i = 0; i < kk; ++i) {
            double off = 0.0;
            for (std::size_t j = 0; j < kk; ++j)
                if (j != i) off = off + std::fabs(g[i * kk + j]);
            off = (off + static_cast<double>(k) * entryError) * (1.0 + 2.0 * gk) * (1.0 + 16 * u);
            const double up = (g[i * kk + i] + off) * (1.0 + 16 * u);
            const double down = (g[i * kk + i] - off) * (1.0 - 16 * u);
            high = up > high ? up : high;
            low = down < low ? down : low;
        }
        if (!(low >= 0.5) || !(high <= 1.03)) return false;
        f.highEigen = high;
        f.lowEigen = low;
        // The centre: the weights' mean (any vector would do).
        f.mean.assign(d, 0.0);
        for (long long n = 0; n < nodes; ++n)
            for (std::size_t c = 0; c < d; ++c) f.mean[c] += weights[static_cast<std::size_t>(n) * d + c];
        for (double& m : f.mean) m /= static_cast<double>(nodes);
        f.meanNorm = normAbove(f.mean.data(), d);
        f.meanImage.assign(kk, 0.0);
        imageOf(f, f.mean.data(), f.meanImage.data());
        f.images.assign(kk * f.padded, 0.0);
        // Padding nodes: bounds of +inf, never candidates.
        f.nodeNorm.assign(f.padded, __builtin_inf());
        f.nodeRest.assign(f.padded, 0.0);
        ProjectionFrame::Terms& t = f.terms;
        t.k = static_cast<double>(kk);
        t.D = D;
        t.sk = std::sqrt(t.k) * (1.0 + 16 * u);
        t.gD = gD;
        t.gD2 = roundingGamma(D + 2);
        t.gk2 = roundingGamma(t.k + 2);
        t.meanError = t.sk * (gD * f.rowNorm * f.meanNorm + D * eta) * (1.0 + 16 * u);
        t.invHighDown = (1.0 / f.highEigen) * (1.0 - 16 * u);
        t.invLowUp = (1.0 / f.lowEigen) * (1.0 + 16 * u);
        // ||Q(x - w)||^2 >= t * alpha - (beta N^2 + delta0).
        t.alpha = (1.0 - t.gk2) * (1.0 - 16 * u);
        t.beta = (2.2 * std::sqrt(t.k) * gD + 2.0 * u) * (1.0 + 0x1p-20);
        t.delta0 = 32.0 * std::sqrt(t.k) * D * eta + 2.0 * t.k * eta;
        t.phi = (1.0 - t.gD2) * (1.0 - 32 * u);
        t.floorTerm = (D + 64.0) * eta;
        return true;
    }

    static void projectNodes(ProjectionFrame& f, const double* weights, long long firstNode, long long endNode) {
        const std::size_t d = static_cast<std::size_t>(f.dimension);
        const ProjectionFrame::Terms& t = f.terms;
        for (long long n = firstNode; n < endNode; ++n) {
            const std::size_t j = static_cast<std::size_t>(n);
            double image[projectionRows];
            const VectorSums s = sumsOf(f, weights + j * d, image);
            for (std::size_t i = 0; i < projectionRows; ++i) f.images[i * f.padded + j] = image[i];
            f.nodeNorm[j] = s.norm;
            // Upper bound on ||w - m||^2, lower bound on ||Q(w - m)||, then the
            // upper bound B on the part of w - m outside the basis.
            const double outerHigh = (s.toMean + t.D * eta) * (1.0 + 2.0 * t.gD2) * (1.0 + 16 * u);
            double inner = (s.imageToMean - t.k * eta) * (1.0 - t.gk2) * (1.0 - 16 * u);
            inner = inner > 0.0 ? std::sqrt(inner) * (1.0 - 16 * u) : 0.0;
            inner = (inner - (s.imageError + t.meanError) * (1.0 + 16 * u)) * (1.0 - 16 * u);
            inner = inner > 0.0 ? inner : 0.0;
            double rest = (outerHigh - inner * inner * t.invHighDown) * (1.0 + 16 * u);
            rest = rest > 0.0 ? std::sqrt(rest) * (1.0 + 16 * u) : 0.0;
            f.nodeRest[j] = rest;
        }
    }

    // Every node's lower bound on DD for the record x, into scratch (the
    // map's nodes, then padding); returns the node of least bound.
    static long long lowerBounds(const ProjectionFrame& f, const double* x, double* scratch) {
        constexpr std::size_t kk = projectionRows;
        const ProjectionFrame::Terms& t = f.terms;
        double y[projectionRows];
        // The record's image y = fl(Q x) and its bounds: a lower bound on
        // ||x - m||^2, an upper bound on ||Q(x - m)||, then the lower bound A
        // on the part of x - m outside the basis.
        const VectorSums s = sumsOf(f, x, y);
        const double nx = s.norm;
        const double outerLow = (s.toMean - t.D * eta) * (1.0 - t.gD2) * (1.0 - 16 * u);
        const double innerHigh =
            (std::sqrt((s.imageToMean + t.k * eta) * (1.0 + 2.0 * t.gk2) * (1.0 + 16 * u)) * (1.0 + 16 * u) +
             s.imageError + t.meanError) *
            (1.0 + 16 * u);
        double rest = outerLow - innerHigh * innerHigh * t.invLowUp;
        rest = rest > 0.0 ? std::sqrt(rest) * (1.0 - 16 * u) : 0.0;
        // Every node's lower bound on DD.
        double leastLow = __builtin_inf();
        long long leastNode = 0;
        const Real recordNorm = V::broadcast(nx), recordRest = V::broadcast(rest);
        const Real alphaV = V::broadcast(t.alpha), betaV = V::broadcast(t.beta);
        const Real delta0V = V::broadcast(t.delta0), invHighV = V::broadcast(t.invHighDown);
        const Real phiV = V::broadcast(t.phi), floorV = V::broadcast(t.floorTerm), zero = V::zero();
        constexpr int blockVectors = static_cast<int>(block) / lanes;
        for (std::size_t j0 = 0; j0 < f.padded; j0 += block) {
            Real sums[blockVectors];
            for (int v = 0; v < blockVectors; ++v) sums[v] = zero;
            const double* z = f.images.data() + j0;
            for (std::size_t i = 0; i < kk; ++i, z += f.padded) {
                const Real yi = V::broadcast(y[i]);
#pragma GCC unroll 4
                for (int v = 0; v < blockVectors; ++v) {
                    const Real diff = V::sub(yi, V::load(z + lanes * v));
                    sums[v] = V::add(sums[v], V::mul(diff, diff));
                }
            }
#pragma GCC unroll 4
            for (int v = 0; v < blockVectors; ++v) {
                const std::size_t j = j0 + static_cast<std::size_t>(lanes * v);
                // Padding nodes (norm +inf) get some finite value; only the
                // map's own nodes are read below.
                const Real n = V::add(recordNorm, V::load(f.nodeNorm.data() + j));
                const Real corr = V::add(V::mul(betaV, V::mul(n, n)), delta0V);
                const Real first = V::mul(V::max(V::sub(V::mul(sums[v], alphaV), corr), zero), invHighV);
                const Real second = V::max(V::sub(recordRest, V::load(f.nodeRest.data() + j)), zero);
                const Real low = V::sub(V::mul(V::add(first, V::mul(second, second)), phiV), floorV);
                V::store(low, scratch + j);
            }
        }
        for (long long n = 0; n < f.nodes; ++n)
            if (scratch[n] < leastLow) {
                leastLow = scratch[n];
                leastNode = n;
            }
        return leastNode;
    }

    // The exact distance that the bound starts at: the least of those of
    // the node of least lower bound (usually the winner) and of the guess
    // (if it is another node of the map), and that node into `*node` (null:
    // not wanted). Adds the sums to `summed`.
    static double startingBound(const ProjectionFrame& f, const double* weights, const double* x, long long leastNode,
                                const int* guess, long long& summed, long long* node = nullptr) {
        long long starts[side] = {leastNode};
        int started = 1;
        if (guess != nullptr && *guess >= 0 && *guess < f.nodes && *guess != leastNode) starts[started++] = *guess;
        double startExact[side];
        exactDistances(x, weights, f.dimension, starts, started, startExact);
        summed += started;
        const int least = started > 1 && startExact[1] < startExact[0] ? 1 : 0;
        if (node != nullptr) *node = starts[least];
        return startExact[least];
    }

    static long long search(const ProjectionFrame& f, const double* weights, const double* const* records,
                            std::size_t count, const int* guesses, double* scratch, int* winners) {
        const int dimension = f.dimension;
        long long summed = 0;
        for (std::size_t r = 0; r < count; ++r) {
            const double* x = records[r];
            const long long leastNode = lowerBounds(f, x, scratch);
            double bound = startingBound(f, weights, x, leastNode, guesses != nullptr ? guesses + r : nullptr, summed);
            // The scan over the candidates, in row-major order, in batches; the
            // bound only comes down, so a batch formed under an older bound holds
            // every node the newer one lets through.
            CandidateScan scan;
            long long batch[side];
            double exact[side];
            int filled = 0;
            auto settle = [&] {
                exactDistances(x, weights, dimension, batch, filled, exact);
                summed += filled;
                for (int l = 0; l < filled; ++l) {
                    scan.offer(batch[l], exact[l]);
                    bound = exact[l] < bound ? exact[l] : bound;
                }
                filled = 0;
            };
            for (long long n = 0; n < f.nodes; ++n) {
                if (!(scratch[n] <= bound)) continue;
                batch[filled++] = n;
                if (filled == side) settle();
            }
            if (filled > 0) settle();
            winners[r] = static_cast<int>(scan.winner);
        }
        return summed;
    }

    // The nodes that the projected bounds of one record leave, ascending:
    // every node whose lower bound is not above the starting bound (which
    // is the exact distance of a node, so no node left out can win or tie
    // with the winner).
    static long long candidates(const ProjectionFrame& f, const double* weights, const double* record, const int* guess,
                                double* scratch, long long* nodes, std::size_t* count, double* bound,
                                long long* boundNode) {
        long long summed = 0;
        const long long leastNode = lowerBounds(f, record, scratch);
        *bound = startingBound(f, weights, record, leastNode, guess, summed, boundNode);
        std::size_t n = 0;
        for (long long j = 0; j < f.nodes; ++j)
            if (scratch[j] <= *bound) nodes[n++] = j;
        *count = n;
        return summed;
    }
};

}  // namespace
