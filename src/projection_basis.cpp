#include "projection_basis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "defined_arithmetic.h"
#include "work_split.h"

namespace {

// Takes from row i its parts along rows 0 .. i-1 (twice, for rows that are
// nearly dependent) and returns its norm after.
double removeEarlierRows(std::vector<double>& basis, std::size_t i, std::size_t d) {
    double* row = basis.data() + i * d;
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t j = 0; j < i; ++j) {
            const double* other = basis.data() + j * d;
            double dot = 0.0;
            for (std::size_t c = 0; c < d; ++c) dot += row[c] * other[c];
            for (std::size_t c = 0; c < d; ++c) row[c] -= dot * other[c];
        }
    double norm = 0.0;
    for (std::size_t c = 0; c < d; ++c) norm += row[c] * row[c];
    return std::sqrt(norm);
}

// Makes the k rows orthonormal in place (Gram-Schmidt); a row that (nearly)
// vanishes becomes the first coordinate axis independent of the rows before.
void orthonormalize(std::vector<double>& basis, std::size_t k, std::size_t d) {
    for (std::size_t i = 0; i < k; ++i) {
        double* row = basis.data() + i * d;
        double norm = removeEarlierRows(basis, i, d);
        for (std::size_t axis = 0; axis < d && !(norm >= 1e-8); ++axis) {
            for (std::size_t c = 0; c < d; ++c) row[c] = c == axis ? 1.0 : 0.0;
            norm = removeEarlierRows(basis, i, d);
            if (norm < 0.5) norm = 0.0;
        }
        for (std::size_t c = 0; c < d; ++c) row[c] /= norm;
    }
}

}  // namespace

void updateProjectionBasis(const double* weights, long long nodes, int dimension, int k, std::vector<double>& basis) {
    const std::size_t d = static_cast<std::size_t>(dimension);
    const std::size_t kk = static_cast<std::size_t>(k);
    std::vector<double> mean(d, 0.0);
    for (long long n = 0; n < nodes; ++n)
        for (std::size_t c = 0; c < d; ++c) mean[c] += weights[static_cast<std::size_t>(n) * d + c];
    for (double& m : mean) m /= static_cast<double>(nodes);
    // The spread taken at a scale where its products neither overflow nor
    // underflow: the directions do not depend on it.
    double largest = 0.0;
    for (long long n = 0; n < nodes; ++n)
        for (std::size_t c = 0; c < d; ++c)
            largest = std::max(largest, std::fabs(weights[static_cast<std::size_t>(n) * d + c] - mean[c]));
    const double scale = largest > 0.0 ? 1.0 / largest : 1.0;
    int steps = 1;
    if (basis.size() != kk * d) {
        // k nodes spread over the map, about the mean.
        basis.assign(kk * d, 0.0);
        for (std::size_t i = 0; i < kk; ++i) {
            const std::size_t n = static_cast<std::size_t>(static_cast<long long>(i) * nodes / k);
            for (std::size_t c = 0; c < d; ++c) basis[i * d + c] = (weights[n * d + c] - mean[c]) * scale;
        }
        orthonormalize(basis, kk, d);
        steps = 3;
    }
    std::vector<double> image(static_cast<std::size_t>(nodes) * kk);
    std::vector<double> next(kk * d);
    const double work = static_cast<double>(nodes) * static_cast<double>(d * kk);
    const int taking = threadsForWork(work, 1 << 18);
    for (int step = 0; step < steps; ++step) {
        // image = (W - m) B^T, then next = image^T (W - m): one multiplication
        // by the spread matrix.
        const long long columns = static_cast<long long>(d);
#pragma omp parallel if (taking > 1)
        {
            const DefinedArithmetic threadArithmetic;
            const TeamBlock nodesOfThread = teamBlock(nodes, taking);
            for (long long n = nodesOfThread.first; n < nodesOfThread.end; ++n) {
                const double* w = weights + static_cast<std::size_t>(n) * d;
                for (std::size_t i = 0; i < kk; ++i) {
                    double s = 0.0;
                    for (std::size_t c = 0; c < d; ++c) s += (w[c] - mean[c]) * scale * basis[i * d + c];
                    image[static_cast<std::size_t>(n) * kk + i] = s;
                }
            }
            // Every row of the image is in place before any column of the
            // product is summed.
#pragma omp barrier
            const TeamBlock columnsOfThread = teamBlock(columns, taking);
            for (long long c = columnsOfThread.first; c < columnsOfThread.end; ++c) {
                double s[64] = {};
                for (long long n = 0; n < nodes; ++n) {
                    const double v = (weights[static_cast<std::size_t>(n) * d + static_cast<std::size_t>(c)] -
                                      mean[static_cast<std::size_t>(c)]) *
                                     scale;
                    const double* p = image.data() + static_cast<std::size_t>(n) * kk;
                    for (std::size_t i = 0; i < kk; ++i) s[i] += v * p[i];
                }
                for (std::size_t i = 0; i < kk; ++i) next[i * d + static_cast<std::size_t>(c)] = s[i];
            }
        }
        basis.swap(next);
        orthonormalize(basis, kk, d);
    }
}
