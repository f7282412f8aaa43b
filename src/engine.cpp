#include "engine.h"

#include <algorithm>

#include "map_store.h"
#include "parameters.h"
#include "training.h"

void clearSums() {
    const long long nodes = mapNodeCount();
    const std::size_t elements = static_cast<std::size_t>(nodes) * static_cast<std::size_t>(DIMENSION);
    if (nodes == 0) return;
    std::fill(dd[0][0], dd[0][0] + elements, 0.0);
    std::fill(dw[0][0], dw[0][0] + elements, 0.0);
    std::fill(cc[0][0], cc[0][0] + elements, 0);
    std::fill(cw[0][0], cw[0][0] + elements, 0);
}

void findWinners(const double* const* records, std::size_t count, int* winners) {
    const long long nodes = mapNodeCount();
    const int dimension = DIMENSION;
    const long long total = static_cast<long long>(count);
#pragma omp parallel for schedule(static)
    for (long long r = 0; r < total; ++r) {
        const double* record = records[r];
        int best = 0;
        double minimum = 0.0;
        for (long long n = 0; n < nodes; ++n) {
            const double* weights = ww[0][0] + n * dimension;
            double sum = 0.0;
            for (int k = 0; k < dimension; ++k) {
                const double d = record[k] - weights[k];
                sum = sum + d * d;
            }
            if (n == 0) {
                minimum = sum;
            } else if (minimum > sum) {
                minimum = sum;
                best = static_cast<int>(n);
            }
        }
        winners[r] = best;
    }
}

void sumWinners(const double* const* records, std::size_t count, const int* winners) {
    if (mapNodeCount() == 0) return;
    const int dimension = DIMENSION;
    for (std::size_t r = 0; r < count; ++r) {
        const double* record = records[r];
        double* sum = dd[0][0] + static_cast<std::size_t>(winners[r]) * dimension;
        int* counts = cc[0][0] + static_cast<std::size_t>(winners[r]) * dimension;
        for (int k = 0; k < dimension; ++k) {
            sum[k] = sum[k] + record[k];
            counts[k] += 1;
        }
    }
}

void spreadSums(int t) {
    const int rows = xSizeOfMap;
    const int columns = ySizeOfMap;
    const int dimension = DIMENSION;
    if (mapNodeCount() == 0) return;
    const long long h = neighbor(t);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            double* targetSum = dw[i][j];
            int* targetCount = cw[i][j];
            std::fill(targetSum, targetSum + dimension, 0.0);
            std::fill(targetCount, targetCount + dimension, 0);
            const int firstRow = static_cast<int>(std::max<long long>(i - h, 0));
            const int endRow = static_cast<int>(std::min<long long>(i + h + 1, rows));
            const int firstColumn = static_cast<int>(std::max<long long>(j - h, 0));
            const int endColumn = static_cast<int>(std::min<long long>(j + h + 1, columns));
            for (int si = firstRow; si < endRow; ++si) {
                for (int sj = firstColumn; sj < endColumn; ++sj) {
                    const double* sourceSum = dd[si][sj];
                    const int* sourceCount = cc[si][sj];
                    for (int k = 0; k < dimension; ++k) {
                        targetSum[k] = targetSum[k] + sourceSum[k];
                        targetCount[k] = targetCount[k] + sourceCount[k];
                    }
                }
            }
        }
    }
}
