// Winner search by projected bounds (docs/winner-search.md, "Projected
// bounds", Lemmas 6 and 7 and the constants below them). Compiled with
// -mavx2 and called only where the processor has it; plain loops that the
// compiler gives vector lanes, each lane a node (or a candidate) of its own.
//
// Every constant below inflates or deflates a computed value so that it is a
// proven upper or lower bound; the comments name the quantity bounded.
#include <immintrin.h>

#include <cmath>
#include <cstddef>

#include "candidate_scan.h"
#include "distance.h"
#include "projection_bounds.h"

namespace {

constexpr double u = 0x1p-53;    // unit roundoff
constexpr double eta = 0x1p-1074;  // smallest subnormal

double roundingGamma(double n) { return n * u / (1.0 - n * u); }

// Nodes per block of the pass over the images: their partial sums stay in
// registers.
constexpr std::size_t block = 16;

// Candidates summed exactly side by side, each in a lane of its own.
constexpr int side = 16;

// Partial sums per lane: the bounds hold for a sum of n terms formed in any
// order, so these sums take eight lanes and add them up at the end.
constexpr std::size_t lanes = 8;

double laneTotal(const double* part) {
    double s = 0.0;
    for (std::size_t l = 0; l < lanes; ++l) s = s + part[l];
    return s;
}

// fl(sum of (a[c] - b[c])^2), in any order; b null for the sum of a[c]^2.
double squareSum(const double* a, const double* b, std::size_t n) {
    __m256d part0 = _mm256_setzero_pd(), part1 = _mm256_setzero_pd();
    std::size_t c = 0;
    for (; c + lanes <= n; c += lanes) {
        __m256d d0 = _mm256_loadu_pd(a + c), d1 = _mm256_loadu_pd(a + c + 4);
        if (b != nullptr) {
            d0 = _mm256_sub_pd(d0, _mm256_loadu_pd(b + c));
            d1 = _mm256_sub_pd(d1, _mm256_loadu_pd(b + c + 4));
        }
        part0 = _mm256_add_pd(part0, _mm256_mul_pd(d0, d0));
        part1 = _mm256_add_pd(part1, _mm256_mul_pd(d1, d1));
    }
    alignas(32) double part[lanes];
    _mm256_store_pd(part, part0);
    _mm256_store_pd(part + 4, part1);
    for (; c < n; ++c) {
        const double diff = b != nullptr ? a[c] - b[c] : a[c];
        part[0] = part[0] + diff * diff;
    }
    return laneTotal(part);
}

// The image fl(Q v) of a vector under the basis (held transposed: for each
// component, the k rows' entries side by side), each row's sum in a lane.
void imageOf(const ProjectionFrame& f, const double* v, double* image) {
    static_assert(projectionRows == 16);
    __m256d acc[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    const double* q = f.basisByComponent.data();
    for (std::size_t c = 0; c < static_cast<std::size_t>(f.dimension); ++c, q += projectionRows) {
        const __m256d vc = _mm256_broadcast_sd(v + c);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) acc[i] = _mm256_add_pd(acc[i], _mm256_mul_pd(_mm256_loadu_pd(q + 4 * i), vc));
    }
    for (int i = 0; i < 4; ++i) _mm256_storeu_pd(image + 4 * i, acc[i]);
}

// An upper bound on the Euclidean norm of the n values v (Lemma 7 (a)).
double normAbove(const double* v, std::size_t n) {
    const double s = squareSum(v, nullptr, n);
    return std::sqrt((s + static_cast<double>(n) * eta) * (1.0 + 2.0 * roundingGamma(static_cast<double>(n) + 1)) *
                     (1.0 + 16 * u)) *
           (1.0 + 16 * u);
}

// The exact distances of `n` (at most `side`) candidates, each summed in a
// lane of its own as the scan sums it: from 0.0, component by component,
// d = x - w, s = s + d*d, each operation rounded on its own. Four
// components of four candidates are read as four vectors and transposed.
void exactDistances(const double* x, const double* weights, int dimension, const long long* nodes, int n,
                    double* out) {
    static_assert(side == 16);
    const std::size_t d = static_cast<std::size_t>(dimension);
    const double* w[side];
    for (int l = 0; l < side; ++l) w[l] = weights + static_cast<std::size_t>(nodes[l < n ? l : 0]) * d;
    const int groups = (n + 3) / 4;
    __m256d s[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    std::size_t k = 0;
    for (; k + 4 <= d; k += 4) {
        const __m256d x0 = _mm256_broadcast_sd(x + k), x1 = _mm256_broadcast_sd(x + k + 1);
        const __m256d x2 = _mm256_broadcast_sd(x + k + 2), x3 = _mm256_broadcast_sd(x + k + 3);
        for (int g = 0; g < groups; ++g) {
            const double* const* row = w + 4 * g;
            const __m256d r0 = _mm256_loadu_pd(row[0] + k), r1 = _mm256_loadu_pd(row[1] + k);
            const __m256d r2 = _mm256_loadu_pd(row[2] + k), r3 = _mm256_loadu_pd(row[3] + k);
            const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
            const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
            // Component k + c of the four candidates in c's vector.
            const __m256d c0 = _mm256_permute2f128_pd(t0, t2, 0x20), c1 = _mm256_permute2f128_pd(t1, t3, 0x20);
            const __m256d c2 = _mm256_permute2f128_pd(t0, t2, 0x31), c3 = _mm256_permute2f128_pd(t1, t3, 0x31);
            __m256d sum = s[g];
            __m256d diff = _mm256_sub_pd(x0, c0);
            sum = _mm256_add_pd(sum, _mm256_mul_pd(diff, diff));
            diff = _mm256_sub_pd(x1, c1);
            sum = _mm256_add_pd(sum, _mm256_mul_pd(diff, diff));
            diff = _mm256_sub_pd(x2, c2);
            sum = _mm256_add_pd(sum, _mm256_mul_pd(diff, diff));
            diff = _mm256_sub_pd(x3, c3);
            s[g] = _mm256_add_pd(sum, _mm256_mul_pd(diff, diff));
        }
    }
    for (; k < d; ++k) {
        const __m256d xk = _mm256_broadcast_sd(x + k);
        for (int g = 0; g < groups; ++g) {
            const double* const* row = w + 4 * g;
            const __m256d ck = _mm256_set_pd(row[3][k], row[2][k], row[1][k], row[0][k]);
            const __m256d diff = _mm256_sub_pd(xk, ck);
            s[g] = _mm256_add_pd(s[g], _mm256_mul_pd(diff, diff));
        }
    }
    alignas(32) double all[side];
    for (int g = 0; g < groups; ++g) _mm256_store_pd(all + 4 * g, s[g]);
    for (int l = 0; l < n; ++l) out[l] = all[l];
}

// What the bounds of a record or a node start from (Lemma 7 (a), (b), (e)):
// its image fl(Q v), an upper bound on ||v||, fl(sum of (v - m)^2),
// fl(sum of (fl(Q v) - fl(Q m))^2) and the bound on ||fl(Q v) - Q v||.
struct VectorSums {
    double norm, toMean, imageToMean, imageError;
};

VectorSums sumsOf(const ProjectionFrame& f, const double* v, double* image) {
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

}  // namespace

bool buildProjectionFrame(const double* weights, long long nodes, int dimension, const std::vector<double>& basis,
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
            double part[lanes] = {};
            std::size_t c = 0;
            for (; c + lanes <= d; c += lanes)
                for (std::size_t l = 0; l < lanes; ++l)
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

void projectNodes(ProjectionFrame& f, const double* weights, long long firstNode, long long endNode) {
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

long long winnersByProjection(const ProjectionFrame& f, const double* weights, const double* const* records,
                              std::size_t count, const int* guesses, double* scratch, int* winners) {
    const int dimension = f.dimension;
    constexpr std::size_t kk = projectionRows;
    const ProjectionFrame::Terms& t = f.terms;
    long long summed = 0;
    double y[projectionRows];
    for (std::size_t r = 0; r < count; ++r) {
        const double* x = records[r];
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
        const __m256d recordNorm = _mm256_set1_pd(nx), recordRest = _mm256_set1_pd(rest);
        const __m256d alphaV = _mm256_set1_pd(t.alpha), betaV = _mm256_set1_pd(t.beta);
        const __m256d delta0V = _mm256_set1_pd(t.delta0), invHighV = _mm256_set1_pd(t.invHighDown);
        const __m256d phiV = _mm256_set1_pd(t.phi), floorV = _mm256_set1_pd(t.floorTerm), zero = _mm256_setzero_pd();
        for (std::size_t j0 = 0; j0 < f.padded; j0 += block) {
            static_assert(block == 16);
            __m256d t[4] = {zero, zero, zero, zero};
            const double* z = f.images.data() + j0;
            for (std::size_t i = 0; i < kk; ++i, z += f.padded) {
                const __m256d yi = _mm256_broadcast_sd(y + i);
#pragma GCC unroll 4
                for (int v = 0; v < 4; ++v) {
                    const __m256d diff = _mm256_sub_pd(yi, _mm256_loadu_pd(z + 4 * v));
                    t[v] = _mm256_add_pd(t[v], _mm256_mul_pd(diff, diff));
                }
            }
#pragma GCC unroll 4
            for (int v = 0; v < 4; ++v) {
                const std::size_t j = j0 + 4 * static_cast<std::size_t>(v);
                // Padding nodes (norm +inf) get some finite value; only the
                // map's own nodes are read below.
                const __m256d n = _mm256_add_pd(recordNorm, _mm256_loadu_pd(f.nodeNorm.data() + j));
                const __m256d corr = _mm256_add_pd(_mm256_mul_pd(betaV, _mm256_mul_pd(n, n)), delta0V);
                const __m256d first =
                    _mm256_mul_pd(_mm256_max_pd(_mm256_sub_pd(_mm256_mul_pd(t[v], alphaV), corr), zero), invHighV);
                const __m256d second = _mm256_max_pd(_mm256_sub_pd(recordRest, _mm256_loadu_pd(f.nodeRest.data() + j)), zero);
                const __m256d low = _mm256_sub_pd(
                    _mm256_mul_pd(_mm256_add_pd(first, _mm256_mul_pd(second, second)), phiV), floorV);
                _mm256_storeu_pd(scratch + j, low);
            }
        }
        for (long long n = 0; n < f.nodes; ++n)
            if (scratch[n] < leastLow) {
                leastLow = scratch[n];
                leastNode = n;
            }
        // The bound starts at the exact distance of the guess and of the node
        // of least lower bound (usually the winner).
        long long starts[side] = {leastNode};
        int started = 1;
        if (guesses != nullptr && guesses[r] >= 0 && guesses[r] < f.nodes && guesses[r] != leastNode)
            starts[started++] = guesses[r];
        double startExact[side];
        exactDistances(x, weights, dimension, starts, started, startExact);
        summed += started;
        double bound = startExact[0];
        if (started > 1 && startExact[1] < bound) bound = startExact[1];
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
