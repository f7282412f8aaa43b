// A table of training situations on which the engine must give the bits of
// the reference loops, shared by the engine's tests.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "data_files.h"
#include "engine.h"
#include "fixtures.h"
#include "map_store.h"

struct EngineCase {
    std::string name;
    int rows;
    int columns;
    int dimension;
    int beta;
    int iterations;
    std::vector<int> recordsPerFile;
    // Values drawn for weights and records: a few small numbers give many
    // exact distance ties; the special values are mixed in where wanted.
    std::vector<double> weightValues;
    std::vector<double> recordValues;
    bool recordsOnNodes = false;  // every record a copy of some node's weights
};

inline const double nanValue = std::numeric_limits<double>::quiet_NaN();
inline const double infValue = std::numeric_limits<double>::infinity();

inline std::vector<EngineCase> engineCases() {
    const std::vector<double> few = {0.0, 0.5, 1.0, 2.0};
    const std::vector<double> wide = {-3.25, -1.0, -0.0, 0.0, 0.125, 0.3, 1.0, 7.5, 1e10, -2e-300};
    std::vector<double> special = wide;
    special.insert(special.end(), {nanValue, -nanValue, infValue, -infValue});
    return {
        {"ties", 4, 5, 3, 2, 3, {60}, few, few},
        {"widths", 5, 7, 13, 3, 4, {200, 37}, wide, wide},  // 13: no vector width divides it
        {"special weights", 3, 4, 5, 1, 3, {80}, special, wide},
        {"special records", 3, 4, 5, 1, 3, {80}, wide, special},
        {"special everywhere", 6, 3, 9, 2, 3, {150}, special, special},
        {"radius covers map", 3, 7, 4, 12, 2, {90}, wide, wide},
        {"dimension 0", 3, 3, 0, 1, 2, {20}, few, few},
        {"dimension 1", 9, 4, 1, 2, 3, {100}, few, few},
        {"one node", 1, 1, 6, 3, 2, {30}, wide, wide},
        {"one row", 1, 41, 3, 2, 3, {100}, wide, wide},
        {"one column", 37, 1, 3, 2, 3, {100}, wide, wide},
        {"records on nodes", 6, 6, 8, 1, 3, {120}, wide, wide, true},
        {"long vectors", 7, 6, 67, 3, 3, {150}, wide, wide},
        {"vectors summed in stretches", 3, 11, 150, 2, 2, {70}, few, wide},  // 150 = 3 x 48 + 6
        {"several files, one empty", 5, 5, 4, 2, 3, {40, 0, 35}, few, wide},
        // More records than a thread of the winner sums picks out at a time.
        {"many records", 3, 4, 5, 2, 2, {700}, few, special},
        {"no records", 3, 3, 4, 1, 2, {}, wide, wide},
    };
}

// The training set of a case: its own files and records, kept alive here.
struct CaseTrainingSet {
    std::vector<std::vector<std::vector<double>>> records;  // [file][record][k]
    std::vector<std::vector<double*>> slots;
    std::vector<int> counts;
    std::vector<double**> files;

    void install() {
        slots.assign(records.size(), {});
        counts.clear();
        files.clear();
        for (std::size_t f = 0; f < records.size(); ++f) {
            for (auto& r : records[f]) slots[f].push_back(r.data());
            counts.push_back(static_cast<int>(records[f].size()));
        }
        for (auto& s : slots) files.push_back(s.data());
        numberOfFiles = static_cast<int>(records.size());
        numberOfData = counts.data();
        input = files.data();
    }
};

// Sets the parameters and the map of `c` and returns its training set
// (installed as the training set of the process).
inline void buildCase(const EngineCase& c, CaseTrainingSet& set, unsigned seed = 1) {
    std::mt19937_64 random(seed);
    auto pick = [&](const std::vector<double>& values) {
        return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
    };
    setParameters({.dimension = c.dimension,
                   .dataInLine = c.dimension > 0 ? c.dimension : 1,
                   .maxData = 100000,
                   .iterations = c.iterations,
                   .maxMapSize = 100,
                   .beta = c.beta});
    const std::size_t nodes = static_cast<std::size_t>(c.rows) * static_cast<std::size_t>(c.columns);
    std::vector<double> weights(nodes * static_cast<std::size_t>(c.dimension));
    for (double& w : weights) w = pick(c.weightValues);
    setMap(c.rows, c.columns, weights);
    set.records.assign(c.recordsPerFile.size(), {});
    for (std::size_t f = 0; f < c.recordsPerFile.size(); ++f) {
        for (int r = 0; r < c.recordsPerFile[f]; ++r) {
            std::vector<double> record(static_cast<std::size_t>(c.dimension));
            if (c.recordsOnNodes) {
                const std::size_t n = std::uniform_int_distribution<std::size_t>(0, nodes - 1)(random);
                for (int k = 0; k < c.dimension; ++k) record[k] = weights[n * c.dimension + k];
            } else {
                for (double& x : record) x = pick(c.recordValues);
            }
            set.records[f].push_back(record);
        }
    }
    set.install();
}

// The winners of `records` by `method`, from `guesses` (or none), each
// starting at -7 so that a winner left unset shows.
inline std::vector<int> winnersBy(EngineMethod method, const std::vector<const double*>& records,
                                  const int* guesses) {
    useEngineMethod(method);
    std::vector<int> winners(records.size(), -7);
    if (guesses == nullptr)
        findWinners(records.data(), records.size(), winners.data());
    else
        findWinnersFrom(records.data(), records.size(), guesses, winners.data());
    return winners;
}

// The arithmetic of the filtered search's bounds, each way the tests force,
// and as the engine chooses it.
inline constexpr BoundsArithmetic everyArithmetic[] = {BoundsArithmetic::alwaysFloat, BoundsArithmetic::alwaysDouble,
                                                       BoundsArithmetic::automatic};
inline constexpr BoundsArithmetic chosenArithmetic[] = {BoundsArithmetic::automatic};

inline const char* arithmeticName(BoundsArithmetic arithmetic) {
    switch (arithmetic) {
        case BoundsArithmetic::alwaysFloat: return "float";
        case BoundsArithmetic::alwaysDouble: return "double";
        case BoundsArithmetic::automatic: return "chosen";
    }
    return "unknown";
}

// Every filtered search of `records` on the current map gives the direct
// search's winners: with no guesses; with the winners themselves, random
// nodes, guesses out of range and the last node as guesses; and in place, as
// calculateChange calls it; under each of `arithmetics` for the bounds.
// Returns how many records the projected bounds decided in all those
// searches. The guesses draw on `random`, so that a test's cases differ.
inline double checkAgainstDirect(const std::vector<std::vector<double>>& records, const std::string& where,
                                 std::mt19937_64& random,
                                 std::span<const BoundsArithmetic> arithmetics = chosenArithmetic) {
    std::vector<const double*> pointers;
    for (const auto& r : records) pointers.push_back(r.data());
    const std::vector<int> direct = winnersBy(EngineMethod::direct, pointers, nullptr);
    const long long nodes = mapNodeCount();
    std::vector<int> randomNodes(records.size()), outOfRange(records.size()),
        lastNode(records.size(), static_cast<int>(nodes - 1));
    for (std::size_t r = 0; r < records.size(); ++r) {
        randomNodes[r] = static_cast<int>(random() % static_cast<unsigned long long>(nodes));
        outOfRange[r] = r % 3 == 0   ? -1
                        : r % 3 == 1 ? static_cast<int>(nodes)
                                     : static_cast<int>(random() % 1000) - 500;
    }
    const struct {
        const char* what;
        const std::vector<int>& guesses;
    } guessKinds[] = {{"the winners", direct}, {"random nodes", randomNodes}, {"out of range", outOfRange},
                      {"the last node", lastNode}};
    takeSearchTally();
    for (BoundsArithmetic arithmetic : arithmetics) {
        useBoundsArithmetic(arithmetic);
        const std::string at = where + ", bounds in " + arithmeticName(arithmetic);
        EXPECT_EQ(winnersBy(EngineMethod::filtered, pointers, nullptr), direct) << at << ", no guesses";
        for (const auto& kind : guessKinds)
            EXPECT_EQ(winnersBy(EngineMethod::filtered, pointers, kind.guesses.data()), direct)
                << at << ", guesses: " << kind.what;
        std::vector<int> inPlace = randomNodes;
        useEngineMethod(EngineMethod::filtered);
        findWinnersFrom(pointers.data(), pointers.size(), inPlace.data(), inPlace.data());
        EXPECT_EQ(inPlace, direct) << at << ", in place";
        // One failing arithmetic says enough of this situation.
        if (::testing::Test::HasFailure()) break;
    }
    useBoundsArithmetic(BoundsArithmetic::automatic);
    return takeSearchTally().projected;
}

inline const char* pathName(DistancePath path) {
    switch (path) {
        case DistancePath::plain: return "plain";
        case DistancePath::avx2: return "avx2";
        case DistancePath::avx512: return "avx512";
    }
    return "unknown";
}

// Test names and messages show the path by name.
inline void PrintTo(DistancePath path, std::ostream* out) { *out << pathName(path); }

// A test run once on each instruction set of the engine, skipped where the
// processor lacks it. Every loop of the engine is shared among all threads,
// however small the case.
class OnEveryPath : public ::testing::TestWithParam<DistancePath> {
protected:
    void SetUp() override {
        splitEveryLoop(true);
        if (!useDistancePath(GetParam())) GTEST_SKIP() << "this processor has no " << pathName(GetParam());
    }
    void TearDown() override {
        splitEveryLoop(false);
        useDistancePath(DistancePath::avx512) || useDistancePath(DistancePath::avx2);
        omp_set_num_threads(omp_get_num_procs());
    }
};

#define INSTANTIATE_ON_EVERY_PATH(suite)                                                              \
    INSTANTIATE_TEST_SUITE_P(, suite,                                                                 \
                             ::testing::Values(DistancePath::plain, DistancePath::avx2, DistancePath::avx512), \
                             [](const ::testing::TestParamInfo<DistancePath>& info) { return pathName(info.param); })
