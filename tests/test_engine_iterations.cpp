// Whole iterations on the engine (calculateChange, changeWeight) against the
// reference loops (referenceCalculateChange, changeWeight): the same
// bits in every array after every iteration, on every instruction set and
// any number of threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine.h"
#include "engine_cases.h"
#include "map_store.h"
#include "parameters.h"
#include "training.h"

namespace {

template <typename T>
std::vector<T> copyOf(T*** array) {
    const std::size_t n = static_cast<std::size_t>(mapNodeCount()) * static_cast<std::size_t>(DIMENSION);
    if (n == 0) return {};
    return std::vector<T>(array[0][0], array[0][0] + n);
}

// Index of the first element whose bits differ, or -1.
template <typename T>
long long firstDifference(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) return static_cast<long long>(i);
    return -1;
}

class EngineIterations : public OnEveryPath {};
INSTANTIATE_ON_EVERY_PATH(EngineIterations);

TEST_P(EngineIterations, SameBitsAsTheReferenceLoops) {
    for (const EngineCase& c : engineCases()) {
        for (int threads : {1, 4, 2 * c.rows + 3}) {
            CaseTrainingSet set;
            buildCase(c, set, static_cast<unsigned>(threads));
            omp_set_num_threads(threads);
            for (int t = 0; t < c.iterations; ++t) {
                const std::vector<double> start = copyOf(ww);
                referenceCalculateChange(t);
                changeWeight(t);
                const std::vector<double> expectedWw = copyOf(ww), expectedDw = copyOf(dw), expectedDd = copyOf(dd);
                const std::vector<int> expectedCw = copyOf(cw), expectedCc = copyOf(cc);
                if (!start.empty()) std::memcpy(ww[0][0], start.data(), start.size() * sizeof(double));
                calculateChange(t);
                changeWeight(t);
                const std::string where =
                    "case " + c.name + ", " + std::to_string(threads) + " threads, iteration " + std::to_string(t);
                ASSERT_EQ(firstDifference(copyOf(dd), expectedDd), -1) << "dd: " << where;
                ASSERT_EQ(firstDifference(copyOf(cc), expectedCc), -1) << "cc: " << where;
                ASSERT_EQ(firstDifference(copyOf(dw), expectedDw), -1) << "dw: " << where;
                ASSERT_EQ(firstDifference(copyOf(cw), expectedCw), -1) << "cw: " << where;
                ASSERT_EQ(firstDifference(copyOf(ww), expectedWw), -1) << "ww: " << where;
            }
        }
    }
}

// The distributed trainer finds winners on shares of the records and
// continues the winner sums share after share, in record order: the sums must
// come out as for the whole training set at once.
TEST_P(EngineIterations, WinnerSumsContinueAcrossShares) {
    for (const EngineCase& c : engineCases()) {
        CaseTrainingSet set;
        buildCase(c, set);
        referenceCalculateChange(0);
        const std::vector<double> expectedDd = copyOf(dd), expectedDw = copyOf(dw);
        const std::vector<int> expectedCw = copyOf(cw);
        clearSums();
        for (int f = 0; f < numberOfFiles; ++f) {
            // Shares of one record, of none, and the rest.
            const std::size_t count = static_cast<std::size_t>(numberOfData[f]);
            const std::size_t cuts[] = {0, std::min<std::size_t>(1, count), std::min<std::size_t>(1, count), count};
            for (int s = 0; s < 3; ++s) {
                const std::size_t first = cuts[s];
                const std::size_t taken = cuts[s + 1] - cuts[s];
                std::vector<int> winners(taken);
                findWinners(input[f] + first, taken, winners.data());
                sumWinners(input[f] + first, taken, winners.data());
            }
        }
        spreadSums(neighbor(0));
        EXPECT_EQ(firstDifference(copyOf(dd), expectedDd), -1) << c.name;
        EXPECT_EQ(firstDifference(copyOf(dw), expectedDw), -1) << c.name;
        EXPECT_EQ(firstDifference(copyOf(cw), expectedCw), -1) << c.name;
    }
}

}  // namespace

namespace {

// Worked by hand: the winner sums take a node's records in their order,
// however many chunks of the search they span and however many threads add
// them. On a 1 x 2 map of 16 components, node (0, 0) at 0 and node (0, 1)
// at 1e90, every record is won by node (0, 0): first 2^53, then 1499 records
// of 1.0, then -2^53, then 499 of 0.5 (in every component). 2^53 + 1 lies
// halfway between 2^53 and 2^53 + 2 and rounds to the even 2^53, so every
// 1.0 is lost; -2^53 brings the sum to 0, and the halves add up to 249.5.
// Any other order of the chunks gives another sum (the 1.0s after -2^53
// would count).
TEST_P(EngineIterations, WinnerSumsTakeTheRecordsInTheirOrderWorkedByHand) {
    const int dimension = 16;
    const double big = std::ldexp(1.0, 53);
    std::vector<std::vector<double>> records;
    records.push_back(std::vector<double>(dimension, big));
    for (int r = 0; r < 1499; ++r) records.push_back(std::vector<double>(dimension, 1.0));
    records.push_back(std::vector<double>(dimension, -big));
    for (int r = 0; r < 499; ++r) records.push_back(std::vector<double>(dimension, 0.5));
    std::vector<double> weights(2 * dimension, 0.0);
    for (int k = 0; k < dimension; ++k) weights[static_cast<std::size_t>(dimension + k)] = 1e90;
    for (int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        setParameters({.dimension = dimension, .dataInLine = dimension, .maxMapSize = 2});
        setRecords(records);
        for (bool reference : {true, false}) {
            for (int iteration = 0; iteration < 2; ++iteration) {  // without guesses, then with them
                setMap(1, 2, weights);
                if (reference)
                    referenceCalculateChange(0);
                else
                    calculateChange(0);
                const std::string where = std::string(reference ? "reference" : "engine") + ", " +
                                          std::to_string(threads) + " threads, iteration " +
                                          std::to_string(iteration);
                for (int k = 0; k < dimension; ++k) {
                    EXPECT_EQ(dd[0][0][k], 249.5) << where << ", component " << k;
                    EXPECT_EQ(cc[0][0][k], 2000) << where;
                    EXPECT_EQ(cc[0][1][k], 0) << where;
                }
            }
        }
    }
}

// Worked by hand: on a 1 x 2 map, records of NaN in every component, the
// first +NaN, the next -NaN, and so on, all won by node (0, 0). Its winner
// sum starts at +0.0, takes the first record's +NaN, and keeps it: where
// both are NaN the sum keeps its own. Node (0, 1) keeps +0.0. The same in
// the reference loops and the engine, at every dimension (vector code must
// not exchange the operands) and thread count.
TEST_P(EngineIterations, TwoNaNsMeetingKeepTheSumsNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int dimension : {1, 2, 3, 4, 5, 6, 7, 8, 11}) {
        for (int threads : {1, 4}) {
            omp_set_num_threads(threads);
            setParameters({.dimension = dimension, .dataInLine = dimension, .maxMapSize = 2});
            std::vector<std::vector<double>> records;
            for (int r = 0; r < 40; ++r) records.push_back(std::vector<double>(dimension, r % 2 == 0 ? nan : -nan));
            setRecords(records);
            for (bool reference : {true, false}) {
                setMap(1, 2, std::vector<double>(2 * dimension, 0.5));
                if (reference)
                    referenceCalculateChange(0);
                else
                    calculateChange(0);
                for (int k = 0; k < dimension; ++k) {
                    EXPECT_TRUE(std::isnan(dd[0][0][k]) && !std::signbit(dd[0][0][k]))
                        << (reference ? "reference" : "engine") << ", dimension " << dimension << ", component "
                        << k;
                    EXPECT_EQ(bitsOf(dd[0][1][k]), bitsOf(0.0));
                }
            }
        }
    }
}

}  // namespace
