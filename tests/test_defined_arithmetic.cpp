// The library against the caller's floating-point state: every thread that
// calls it or works for it may flush subnormal numbers to zero, treat them as
// zero or round toward zero (a library built with -ffast-math sets the first
// two when it is loaded; the threads of the OpenMP pool keep whatever state
// they were started with). Training, winners, the number scanner and the
// map reader and writer give the bits of the defined arithmetic on every
// instruction set, and each thread has its own state back afterwards.
#include <gtest/gtest.h>
#include <omp.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cstring>
#include <string>
#include <vector>

#include "data_files.h"
#include "defined_arithmetic.h"
#include "engine.h"
#include "engine_cases.h"
#include "map_files.h"
#include "map_store.h"
#include "maps/initial_maps.h"
#include "maps/map_measures.h"
#include "parameters.h"
#include "training.h"

namespace {

constexpr unsigned int flushToZero = 0x8000u, denormalsAreZero = 0x0040u;

// A caller's state: MXCSR's control bits and the C library's rounding mode.
struct CallerState {
    const char* name;
    unsigned int sseBits;  // or'ed into MXCSR
    int rounding;
};

const CallerState callerStates[] = {
    {"flush-to-zero and denormals-are-zero", flushToZero | denormalsAreZero, FE_TONEAREST},
    {"rounding toward zero", 0, FE_TOWARDZERO},
    {"rounding upward with flush-to-zero", flushToZero, FE_UPWARD},
};

void setState(const CallerState& state) {
    std::fesetround(state.rounding);
    _mm_setcsr(_mm_getcsr() | state.sseBits);
}

void setDefault() {
    std::fesetround(FE_TONEAREST);
    _mm_setcsr(_mm_getcsr() & ~(flushToZero | denormalsAreZero));
}

// Sets the state on the calling thread and on every thread of the pool (a
// team of all of them, which later loops reuse).
void setStateEverywhere(const CallerState* state) {
#pragma omp parallel num_threads(omp_get_max_threads())
    {
        if (state != nullptr) setState(*state);
        else setDefault();
    }
    if (state != nullptr) setState(*state);
    else setDefault();
}

// MXCSR without its exception flags.
unsigned int sseControl() { return _mm_getcsr() & ~0x3Fu; }

// The threads of the pool whose state is not the calling thread's, as text;
// empty when every thread holds it.
std::string threadsNotHoldingMine() {
    std::string wrong;
    const unsigned int expected = sseControl();
    const int expectedRounding = std::fegetround();
#pragma omp parallel num_threads(omp_get_max_threads())
    {
        const unsigned int sse = sseControl();
        const int rounding = std::fegetround();
        if (sse != expected || rounding != expectedRounding) {
#pragma omp critical
            wrong += " thread " + std::to_string(omp_get_thread_num()) + ": MXCSR " + std::to_string(sse) +
                     ", rounding " + std::to_string(rounding) + ";";
        }
    }
    return wrong;
}

class UnderCallerState : public OnEveryPath {
protected:
    void TearDown() override {
        setStateEverywhere(nullptr);
        OnEveryPath::TearDown();
    }
};
INSTANTIATE_ON_EVERY_PATH(UnderCallerState);

template <typename T>
std::vector<T> copyOf(T*** array) {
    const std::size_t n = static_cast<std::size_t>(mapNodeCount()) * static_cast<std::size_t>(DIMENSION);
    if (n == 0) return {};
    return std::vector<T>(array[0][0], array[0][0] + n);
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// A 5 x 8 map whose nodes 0 to 3 lie near the zero record, all their
// components 0 but the first: 2e-160, 1.5e-160, 1e-160 and 3e-160. Their
// squared distances from it (4e-320, 2.25e-320, 1e-320, 9e-320) are
// subnormal; flushed to zero they would tie and node 0 would win. The other
// nodes lie at 1 in every component, so that the bounds searches have nodes
// to abandon.
void buildSubnormalCase(int dimension, CaseTrainingSet& set) {
    setParameters({.dimension = dimension, .dataInLine = dimension, .maxData = 1000, .iterations = 2,
                   .maxMapSize = 10, .beta = 0});
    const std::size_t d = static_cast<std::size_t>(dimension);
    std::vector<double> weights(40 * d, 1.0);
    const double near[] = {2e-160, 1.5e-160, 1e-160, 3e-160};
    for (std::size_t n = 0; n < 4; ++n) {
        std::fill(weights.begin() + static_cast<std::ptrdiff_t>(n * d),
                  weights.begin() + static_cast<std::ptrdiff_t>((n + 1) * d), 0.0);
        weights[n * d] = near[n];
    }
    setMap(5, 8, weights);
    set.records.assign(1, {});
    for (int r = 0; r < 40; ++r) set.records[0].push_back(std::vector<double>(d, r % 4 == 0 ? 0.0 : 1.0));
    set.install();
}

TEST_P(UnderCallerState, WinnersOfSubnormalSquaresAreTheDefinedOnes) {
    for (int dimension : {1, 12, 256, 784}) {
        CaseTrainingSet set;
        buildSubnormalCase(dimension, set);
        const std::vector<double> zero(static_cast<std::size_t>(dimension), 0.0);
        const std::vector<const double*> records(8, zero.data());
        const std::vector<int> guesses = {0, 3, 2, 1, 39, -1, 0, 3};
        for (const CallerState& state : callerStates) {
            setStateEverywhere(&state);
            for (EngineMethod method : {EngineMethod::direct, EngineMethod::filtered}) {
                for (BoundsArithmetic bounds :
                     {BoundsArithmetic::automatic, BoundsArithmetic::alwaysFloat, BoundsArithmetic::alwaysDouble}) {
                    useBoundsArithmetic(bounds);
                    const std::string where = "D " + std::to_string(dimension) + ", " + state.name;
                    EXPECT_EQ(winnersBy(method, records, nullptr), std::vector<int>(8, 2)) << where;
                    EXPECT_EQ(winnersBy(method, records, guesses.data()), std::vector<int>(8, 2)) << where;
                }
            }
            useBoundsArithmetic(BoundsArithmetic::automatic);
            useEngineMethod(EngineMethod::filtered);
            int row = -1, column = -1;
            selectNode(zero.data(), row, column);
            EXPECT_EQ(row * 8 + column, 2) << "selectNode, D " << dimension << ", " << state.name;
            EXPECT_EQ(threadsNotHoldingMine(), "") << "D " << dimension << ", " << state.name;
            setStateEverywhere(nullptr);
        }
    }
}

// Whole iterations from the same start, in the default state and then under
// each caller's state set on every thread: the bits of ww, dw and dd after
// every iteration, by the engine or by the reference loops, on the engine's
// cases and on the map of subnormal squares.
void expectIterationsAsInTheDefaultState(bool reference) {
    auto run = [&](int iterations, const std::vector<double>& start) {
        if (!start.empty()) std::memcpy(ww[0][0], start.data(), start.size() * sizeof(double));
        std::vector<double> all;
        for (int t = 0; t < iterations; ++t) {
            if (reference) referenceCalculateChange(t);
            else calculateChange(t);
            changeWeight(t);
            for (const auto& array : {copyOf(ww), copyOf(dw), copyOf(dd)})
                all.insert(all.end(), array.begin(), array.end());
        }
        return all;
    };
    auto compare = [&](const std::string& name, int iterations) {
        const std::vector<double> start = copyOf(ww);
        const std::vector<double> expected = run(iterations, start);
        for (const CallerState& state : callerStates) {
            setStateEverywhere(&state);
            const std::vector<double> got = run(iterations, start);
            EXPECT_EQ(threadsNotHoldingMine(), "") << name << ", " << state.name;
            setStateEverywhere(nullptr);
            EXPECT_TRUE(sameBits(got, expected)) << name << ", " << state.name;
        }
    };
    for (const EngineCase& c : engineCases()) {
        CaseTrainingSet set;
        buildCase(c, set);
        compare(c.name, c.iterations);
    }
    for (int dimension : {1, 12, 256}) {
        CaseTrainingSet set;
        buildSubnormalCase(dimension, set);
        compare("subnormal squares, D " + std::to_string(dimension), 2);
    }
}

TEST_P(UnderCallerState, EngineIterationsGiveTheBitsOfTheDefaultState) { expectIterationsAsInTheDefaultState(false); }

// The reference loops run a parallel loop per record: three threads keep
// that short and still share every loop.
TEST(UnderCallerStateReference, ReferenceIterationsGiveTheBitsOfTheDefaultState) {
    omp_set_num_threads(3);
    expectIterationsAsInTheDefaultState(true);
    setStateEverywhere(nullptr);
    omp_set_num_threads(omp_get_num_procs());
}

// The maps face on the calling thread: the measures and the initial maps of
// records whose sums round differently toward zero (0.1 and 0.3 are no
// binary fractions) and whose spread is subnormal in one component.
TEST(UnderCallerStateMaps, MeasuresAndInitialMapsAsInTheDefaultState) {
    setParameters({.dimension = 3, .dataInLine = 3, .maxData = 1000, .maxMapSize = 10});
    std::vector<std::vector<double>> records;
    for (int r = 0; r < 60; ++r)
        records.push_back({0.1 * (r % 7), 0.3 * (r % 5) - 0.7, 1e-310 * (r % 3)});
    std::vector<const double*> pointers;
    for (const auto& r : records) pointers.push_back(r.data());
    auto everything = [&] {
        std::vector<double> all;
        makeLinearMap(4, 5, pointers.data(), pointers.size());
        all.insert(all.end(), ww[0][0], ww[0][0] + 60);
        const MapQuality quality = measureQuality(pointers.data(), pointers.size());
        all.push_back(quality.quantizationError);
        all.push_back(quality.topographicError);
        for (double u : uMatrix()) all.push_back(u);
        makeRandomMap(4, 5, 7, pointers.data(), pointers.size());
        all.insert(all.end(), ww[0][0], ww[0][0] + 60);
        return all;
    };
    const std::vector<double> expected = everything();
    for (const CallerState& state : callerStates) {
        setStateEverywhere(&state);
        const std::vector<double> got = everything();
        setStateEverywhere(nullptr);
        EXPECT_TRUE(sameBits(got, expected)) << state.name;
    }
}

// Numbers read and written: the scanner forms each digit by digit in double
// arithmetic (0.3 is 3 x 0.1 rounded, 0.30000000000000004), the map reader
// rounds as strtod rounds to nearest, the writer writes what "%lf" writes
// when rounding to nearest.
TEST(UnderCallerStateText, NumbersReadAndWrittenAsInTheDefaultState) {
    // The last number is 3e-310, a subnormal, its digits scaled by
    // subnormal powers of 0.1.
    const std::string line = "0.3 0.1234567 7.0000005 0." + std::string(309, '0') + "3";
    setParameters({.dimension = 4, .dataInLine = 4, .maxMapSize = 4});
    double expectedScan[4] = {};
    ASSERT_EQ(scanValues(line.data(), line.size(), expectedScan, 4), 4);
    ASSERT_GT(expectedScan[3], 0.0);  // subnormal, about 3e-310
    const std::string mapText = "1 1\n0 0\n0.1 2.5e-310 0.0234375 1.0000005\n";
    readMapText(mapText, "map");
    const std::vector<double> expectedMap = copyOf(ww);
    const std::string expectedText = formatMap();
    // 0.0234375 is an exact half of a millionth (rounded to even); the double
    // nearest 1.0000005 lies above it.
    ASSERT_EQ(expectedText, "1 1\n0 0\n0.100000 0.000000 0.023438 1.000001\n");
    for (const CallerState& state : callerStates) {
        setState(state);
        double scanned[4] = {};
        scanValues(line.data(), line.size(), scanned, 4);
        readMapText(mapText, "map");
        const std::vector<double> read = copyOf(ww);
        const std::string written = formatMap();
        setDefault();
        EXPECT_EQ(std::memcmp(scanned, expectedScan, sizeof scanned), 0) << state.name;
        EXPECT_TRUE(sameBits(read, expectedMap)) << state.name;
        EXPECT_EQ(written, expectedText) << state.name;
    }
}

// A thread's own state comes back when the work ends, and nested holds
// undo only what they did.
TEST(DefinedArithmeticHold, SetsTheDefinedArithmeticAndGivesTheCallersBack) {
    for (const CallerState& state : callerStates) {
        setState(state);
        const unsigned int callerSse = sseControl();
        ASSERT_FALSE(definedArithmeticHolds()) << state.name;
        {
            const DefinedArithmetic outer;
            EXPECT_TRUE(definedArithmeticHolds()) << state.name;
            {
                const DefinedArithmetic inner;
                EXPECT_TRUE(definedArithmeticHolds()) << state.name;
            }
            EXPECT_TRUE(definedArithmeticHolds()) << state.name;
            // Subnormal products kept, ties and halves rounded to nearest.
            volatile double tiny = 1e-160, one = 1.0, quarterUlp = 0x1p-54, subnormal = 0x1p-1060;
            EXPECT_GT(tiny * tiny, 0.0) << state.name;
            EXPECT_EQ(subnormal * 2.0, 0x1p-1059) << state.name;
            EXPECT_EQ(one + 3 * quarterUlp, 1.0 + 0x1p-52) << state.name;
            EXPECT_EQ(-one - 3 * quarterUlp, -1.0 - 0x1p-52) << state.name;
        }
        EXPECT_EQ(sseControl(), callerSse) << state.name;
        EXPECT_EQ(std::fegetround(), state.rounding) << state.name;
        setDefault();
    }
    EXPECT_TRUE(definedArithmeticHolds());
}

}  // namespace
