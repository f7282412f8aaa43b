// The reference loops: parallel loops over map rows with a static split,
// every sum formed by one thread in the fixed order (components by index,
// records by file and then file order, source nodes row-major), so the
// result is the same on any number of threads. The engine (engine.h) is
// checked against them.
#include "training.h"

#include <algorithm>
#include <vector>

#include "data_files.h"
#include "defined_arithmetic.h"
#include "engine.h"
#include "map_store.h"
#include "nan_sums.h"
#include "parameters.h"

int neighbor(int t) {
    const long long h = static_cast<long long>(Beta) - t;
    return h > 0 ? static_cast<int>(h) : 0;
}

double alpha(int t) {
    const double q = static_cast<double>(t) / static_cast<double>(NumberOfIteration);
    const double x = (1.0 - q) * 0.6;
    return x > 0.01 ? x : 0.01;
}

void selectNode(const double* record, int& winnerRow, int& winnerColumn) {
    const DefinedArithmetic arithmetic;
    const int rows = xSizeOfMap;
    const int columns = ySizeOfMap;
    const int dimension = DIMENSION;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) DD[i][j] = 0.0;
    winnerRow = 0;
    winnerColumn = 0;
#pragma omp parallel
    {
        const DefinedArithmetic threadArithmetic;
#pragma omp for schedule(static)
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < columns; ++j) {
                const double* weights = ww[i][j];
                double sum = DD[i][j];
                for (int k = 0; k < dimension; ++k) {
                    const double d = record[k] - weights[k];
                    sum = sum + d * d;
                }
                DD[i][j] = sum;
            }
        }
    }
    if (rows <= 0 || columns <= 0) return;
    double minimum = DD[0][0];
    for (int i = 0; i < rows; ++i) {
        for (int j = (i == 0 ? 1 : 0); j < columns; ++j) {
            if (minimum > DD[i][j]) {
                winnerRow = i;
                winnerColumn = j;
                minimum = DD[i][j];
            }
        }
    }
}

void referenceCalculateChange(int t) {
    const DefinedArithmetic arithmetic;
    const int rows = xSizeOfMap;
    const int columns = ySizeOfMap;
    const int dimension = DIMENSION;

#pragma omp parallel for schedule(static)
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            for (int k = 0; k < dimension; ++k) {
                dd[i][j][k] = 0.0;
                dw[i][j][k] = 0.0;
                cc[i][j][k] = 0;
                cw[i][j][k] = 0;
            }
        }
    }

    // A map of no node has no node (0, 0) to take the records.
    const bool mapHasNodes = rows > 0 && columns > 0;
    for (int f = 0; f < numberOfFiles; ++f) {
        for (int r = 0; r < numberOfData[f]; ++r) {
            const double* record = input[f][r];
            int winnerRow = 0;
            int winnerColumn = 0;
            selectNode(record, winnerRow, winnerColumn);
            if (!mapHasNodes) continue;
            double* sum = dd[winnerRow][winnerColumn];
            int* count = cc[winnerRow][winnerColumn];
            for (int k = 0; k < dimension; ++k) {
                sum[k] = addKeepingSumNaN(sum[k], record[k]);
                count[k] += 1;
            }
        }
    }

    const long long h = neighbor(t);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const int firstRow = static_cast<int>(std::max<long long>(i - h, 0));
            const int endRow = static_cast<int>(std::min<long long>(i + h + 1, rows));
            const int firstColumn = static_cast<int>(std::max<long long>(j - h, 0));
            const int endColumn = static_cast<int>(std::min<long long>(j + h + 1, columns));
            const double* sourceSum = dd[i][j];
            const int* sourceCount = cc[i][j];
#pragma omp parallel
            {
                const DefinedArithmetic threadArithmetic;
#pragma omp for schedule(static)
                for (int ti = firstRow; ti < endRow; ++ti) {
                    for (int tj = firstColumn; tj < endColumn; ++tj) {
                        double* targetSum = dw[ti][tj];
                        int* targetCount = cw[ti][tj];
                        for (int k = 0; k < dimension; ++k) {
                            targetSum[k] = targetSum[k] + sourceSum[k];
                            targetCount[k] = targetCount[k] + sourceCount[k];
                        }
                    }
                }
            }
        }
    }
}

void changeWeight(int t) {
    const DefinedArithmetic arithmetic;
    const double rate = alpha(t);
    const long long nodes = mapNodeCount();
    const std::size_t dimension = static_cast<std::size_t>(DIMENSION);
    // Each weight is updated from its own sum and count alone, so the nodes
    // may be shared among threads in any way. An element costs a division:
    // a few thousand of them take about as long as starting the loop.
    const double elements = static_cast<double>(nodes) * static_cast<double>(dimension + 1);
    const int taking = threadsForWork(elements, 1 << 11);
#pragma omp parallel if (taking > 1)
    {
        const DefinedArithmetic threadArithmetic;
        const TeamBlock mine = teamBlock(nodes, taking);
        for (long long n = mine.first; n < mine.end; ++n) {
            double* weights = ww[0][0] + static_cast<std::size_t>(n) * dimension;
            const double* sum = dw[0][0] + static_cast<std::size_t>(n) * dimension;
            const int* count = cw[0][0] + static_cast<std::size_t>(n) * dimension;
            for (std::size_t k = 0; k < dimension; ++k) {
                const int c = count[k];
                if (c == 0) continue;
                const double w = weights[k];
                const double m = sum[k] / static_cast<double>(c);
                const double d = m - w;
                const double e = d * rate;
                weights[k] = e + w;
            }
        }
    }
}

void calculateChange(int t) {
    const DefinedArithmetic arithmetic;
    // The winners of each file, kept from call to call: the next iteration
    // starts its search from them (the map moves little between two).
    static std::vector<std::vector<int>> winners;
    winners.resize(static_cast<std::size_t>(std::max(numberOfFiles, 0)));
    clearWinnerSums();  // spreadSums writes all of dw and cw
    for (int f = 0; f < numberOfFiles; ++f) {
        const std::size_t count = static_cast<std::size_t>(numberOfData[f]);
        std::vector<int>& won = winners[static_cast<std::size_t>(f)];
        if (won.size() == count) {
            findWinnersFrom(input[f], count, won.data(), won.data());
        } else {
            won.resize(count);
            findWinners(input[f], count, won.data());
        }
        sumWinners(input[f], count, won.data());
    }
    spreadSums(neighbor(t));
}
