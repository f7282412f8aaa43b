// The winner search by projected bounds (long vectors: a lower bound on each
// node's distance from a few projections, then an exact sum of the nodes it
// cannot rule out) against the direct search: near ties decided by the last
// bit, exact ties between copied nodes, records halfway between nodes, very
// small and very large magnitudes, values just past the limits of the bounds,
// NaN and infinity, dimensions off the vector widths, and bases that are far
// from the map's own directions or not quite orthonormal.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_cases.h"
#include "kernels/kernel_table.h"
#include "kernels/projection_bounds.h"
#include "map_store.h"
#include "parameters.h"
#include "projection_basis.h"

namespace {

class ProjectedSearch : public OnEveryPath {
protected:
    void SetUp() override {
        OnEveryPath::SetUp();
        if (IsSkipped()) return;
        if (!boundsSupported(GetParam())) GTEST_SKIP() << "this processor has no fused multiply-add";
        if (kernelTable(GetParam()).winnersByProjection == nullptr)
            GTEST_SKIP() << "the path " << pathName(GetParam()) << " has no projected bounds";
    }
    void TearDown() override {
        useEngineMethod(EngineMethod::filtered);
        OnEveryPath::TearDown();
    }
};
INSTANTIATE_ON_EVERY_PATH(ProjectedSearch);

// A map whose weights spread over a plane of the space, as a trained map's
// do: base + row * a + column * b, a little noise, all times `scale`; a few
// nodes copied onto others, so that exact ties abound.
std::vector<double> planeMap(int rows, int columns, int dimension, double scale, std::mt19937_64& random) {
    std::normal_distribution<double> normal(0.0, 1.0);
    const std::size_t d = static_cast<std::size_t>(dimension);
    std::vector<double> base(d), a(d), b(d);
    for (std::size_t k = 0; k < d; ++k) {
        base[k] = normal(random);
        a[k] = normal(random);
        b[k] = normal(random);
    }
    const std::size_t nodes = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    std::vector<double> weights(nodes * d);
    for (std::size_t n = 0; n < nodes; ++n) {
        const double i = static_cast<double>(n / static_cast<std::size_t>(columns));
        const double j = static_cast<double>(n % static_cast<std::size_t>(columns));
        for (std::size_t k = 0; k < d; ++k)
            weights[n * d + k] = (base[k] + i * a[k] + j * b[k] + 0.01 * normal(random)) * scale;
    }
    for (int copy = 0; copy < 3; ++copy) {
        const std::size_t from = random() % nodes, to = random() % nodes;
        for (std::size_t k = 0; k < d; ++k) weights[to * d + k] = weights[from * d + k];
    }
    return weights;
}

// Records near the map: copies of nodes with the last component moved by
// zero to two ulps, points halfway between two nodes (a tie in exact
// arithmetic, decided by rounding), and nodes with a little noise.
std::vector<std::vector<double>> recordsNear(const std::vector<double>& weights, int dimension, int count,
                                             std::mt19937_64& random) {
    const std::size_t d = static_cast<std::size_t>(dimension);
    const std::size_t nodes = weights.size() / d;
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<std::vector<double>> records(static_cast<std::size_t>(count), std::vector<double>(d));
    for (auto& record : records) {
        const std::size_t n = random() % nodes, m = random() % nodes;
        switch (random() % 3) {
            case 0:
                for (std::size_t k = 0; k < d; ++k) record[k] = weights[n * d + k];
                for (int step = static_cast<int>(random() % 3); step > 0; --step)
                    record.back() = std::nextafter(record.back(), std::numeric_limits<double>::infinity());
                break;
            case 1:
                for (std::size_t k = 0; k < d; ++k) record[k] = weights[n * d + k] / 2 + weights[m * d + k] / 2;
                break;
            default:
                for (std::size_t k = 0; k < d; ++k)
                    record[k] = weights[n * d + k] + 0.003 * std::fabs(weights[n * d + k]) * normal(random);
        }
    }
    return records;
}

struct MagnitudeCase {
    const char* what;
    double scale;
    bool projected;  // whether the projected bounds must decide some records
};

TEST_P(ProjectedSearch, SameWinnersAsTheDirectSearchOnMapsLikeTrainedOnes) {
    const std::vector<MagnitudeCase> scales = {
        {"ordinary", 1.0, true},
        {"far from the origin", 1e6, true},
        {"large", 1e90, true},
        // Squares near the subnormal range: the bounds' absolute terms.
        {"small", 1e-152, false},
        {"squares subnormal", 1e-160, false},
    };
    const int dimensions[] = {256, 259, 400, 784};
    std::mt19937_64 random(77);
    for (const MagnitudeCase& m : scales)
        for (int dimension : dimensions) {
            const int rows = 12 + static_cast<int>(random() % 4), columns = 14 + static_cast<int>(random() % 5);
            setParameters({.dimension = dimension, .dataInLine = dimension, .maxMapSize = 64});
            const std::vector<double> weights = planeMap(rows, columns, dimension, m.scale, random);
            setMap(rows, columns, weights);
            const auto records = recordsNear(weights, dimension, 150, random);
            for (int threads : {1, 3}) {
                omp_set_num_threads(threads);
                const std::string where = std::string(m.what) + ", " + std::to_string(dimension) + " components, " +
                                          std::to_string(threads) + " threads";
                const double projected = checkAgainstDirect(records, where, random);
                if (m.projected) {
                    EXPECT_GT(projected, 0) << where << ": the projected bounds were not used";
                }
            }
        }
}

TEST_P(ProjectedSearch, ValuesPastTheLimitsGoTheDirectWay) {
    const int dimension = 300;
    std::mt19937_64 random(5);
    setParameters({.dimension = dimension, .dataInLine = dimension, .maxMapSize = 64});
    std::vector<double> weights = planeMap(6, 8, dimension, 1.0, random);
    setMap(6, 8, weights);
    auto records = recordsNear(weights, dimension, 120, random);
    // Records with a value past 1e100, NaN or infinity, among ordinary ones.
    const double past = 1.0000001e100;
    const double specials[] = {past, -past, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (std::size_t i = 0; i < std::size(specials); ++i) records[i * 7][i * 13 % dimension] = specials[i];
    EXPECT_GT(checkAgainstDirect(records, "odd records", random), 0);
    // A weight just past the limit, or NaN, sends every record another way;
    // one just inside it may keep the projection (an outlier that far makes
    // the bounds too loose to pay, so the engine may not use it).
    for (double value : {1e100, past, std::numeric_limits<double>::quiet_NaN()}) {
        std::vector<double> changed = weights;
        changed[17 * dimension + 3] = value;
        setMap(6, 8, changed);
        const double projected = checkAgainstDirect(records, "weight " + std::to_string(value), random);
        if (value != 1e100) {
            EXPECT_EQ(projected, 0);
        }
    }
}

// The projected bounds with the engine's own basis, called directly (on maps
// where they would not pay, the engine goes another way).
std::vector<int> projectedWinners(const std::vector<const double*>& records, const int* guesses) {
    std::vector<double> basis;
    updateProjectionBasis(ww[0][0], mapNodeCount(), DIMENSION, projectionRows, basis);
    ProjectionFrame frame;
    EXPECT_TRUE(buildProjectionFrame(ww[0][0], mapNodeCount(), DIMENSION, basis, frame));
    const KernelTable& kernels = kernelTable(distancePath());
    kernels.projectNodes(frame, ww[0][0], 0, mapNodeCount());
    std::vector<double> scratch(frame.padded);
    std::vector<int> found(records.size(), -7);
    kernels.winnersByProjection(frame, ww[0][0], records.data(), records.size(), guesses, scratch.data(),
                                found.data());
    return found;
}

// Worked by hand: a 1 x 40 map, every node 1.0 in each of 128 components but
// the ones listed at the last component, the record 0, so that every node is
// at distance 128 but those. Below 128 doubles lie 2^-46 apart.
// 1 - 2^-45 squares to 1 - 2^-44 (+ 2^-90, rounded away), and 127 + that is
// 128 - 2^-44 exactly: node 33 is nearer by a few last bits. 1 - 2^-50
// squares to 1 - 2^-49, and 127 + that rounds to 128: a tie, which node 0
// wins. Every node's bound is within a hair of 128, so all are summed.
TEST_P(ProjectedSearch, DecidedByTheLastBitWorkedByHand) {
    const int dimension = 128;
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> last;
        int winner;
    };
    const std::vector<Case> cases = {
        {"nearer by the last bit", {{33, 1.0 - std::ldexp(1.0, -45)}}, 33},
        {"nearer only before rounding: a tie", {{33, 1.0 - std::ldexp(1.0, -50)}}, 0},
        {"equal in two places", {{35, 0.5}, {9, 0.5}}, 9},
        {"one far node, the rest tied", {{20, 50.0}}, 0},
    };
    setParameters({.dimension = dimension, .dataInLine = dimension, .maxMapSize = 40});
    const std::vector<double> record(dimension, 0.0);
    const std::vector<const double*> pointers = {record.data()};
    for (const Case& c : cases) {
        std::vector<double> weights(40 * dimension, 1.0);
        for (auto [node, value] : c.last) weights[static_cast<std::size_t>(node) * dimension + dimension - 1] = value;
        setMap(1, 40, weights);
        EXPECT_EQ(winnersBy(EngineMethod::direct, pointers, nullptr)[0], c.winner) << c.what;
        const int guess = 21;
        EXPECT_EQ(projectedWinners(pointers, &guess)[0], c.winner) << c.what;
        EXPECT_EQ(projectedWinners(pointers, nullptr)[0], c.winner) << c.what;
        EXPECT_EQ(winnersBy(EngineMethod::filtered, pointers, &guess)[0], c.winner) << c.what;
    }
}

// The bounds hold for any basis the frame accepts: one unrelated to the map,
// one with rows a little longer than 1, one whose rows are not quite
// orthogonal. Rows too long are refused.
TEST_P(ProjectedSearch, AnyAcceptedBasisGivesTheScanWinners) {
    const int dimension = 200;
    const std::size_t d = dimension;
    std::mt19937_64 random(11);
    setParameters({.dimension = dimension, .dataInLine = dimension, .maxMapSize = 64});
    const std::vector<double> weights = planeMap(6, 9, dimension, 1.0, random);
    setMap(6, 9, weights);
    const auto records = recordsNear(weights, dimension, 100, random);
    std::vector<const double*> pointers;
    for (const auto& r : records) pointers.push_back(r.data());
    const std::vector<int> direct = winnersBy(EngineMethod::direct, pointers, nullptr);
    // Orthonormal rows of random directions (Gram-Schmidt by hand).
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> unrelated(projectionRows * d);
    for (std::size_t i = 0; i < projectionRows; ++i) {
        double* row = unrelated.data() + i * d;
        for (std::size_t c = 0; c < d; ++c) row[c] = normal(random);
        for (std::size_t j = 0; j < i; ++j) {
            double dot = 0.0;
            for (std::size_t c = 0; c < d; ++c) dot += row[c] * unrelated[j * d + c];
            for (std::size_t c = 0; c < d; ++c) row[c] -= dot * unrelated[j * d + c];
        }
        double norm = 0.0;
        for (std::size_t c = 0; c < d; ++c) norm += row[c] * row[c];
        for (std::size_t c = 0; c < d; ++c) row[c] /= std::sqrt(norm);
    }
    std::vector<double> longer = unrelated, skewed = unrelated, tooLong = unrelated;
    for (double& q : longer) q *= 1.004;
    for (std::size_t c = 0; c < d; ++c) skewed[d + c] += 0.02 * skewed[c];
    for (double& q : tooLong) q *= 1.2;
    struct BasisCase {
        const char* what;
        const std::vector<double>* basis;
        bool accepted;
    };
    for (const BasisCase& b : {BasisCase{"unrelated", &unrelated, true}, BasisCase{"longer rows", &longer, true},
                               BasisCase{"skewed rows", &skewed, true}, BasisCase{"too long", &tooLong, false}}) {
        ProjectionFrame frame;
        const bool built = buildProjectionFrame(ww[0][0], mapNodeCount(), dimension, *b.basis, frame);
        ASSERT_EQ(built, b.accepted) << b.what;
        if (!built) continue;
        const KernelTable& kernels = kernelTable(distancePath());
        kernels.projectNodes(frame, ww[0][0], 0, mapNodeCount());
        std::vector<double> scratch(frame.padded);
        std::vector<int> found(records.size(), -7);
        kernels.winnersByProjection(frame, ww[0][0], pointers.data(), pointers.size(), nullptr, scratch.data(),
                                    found.data());
        EXPECT_EQ(found, direct) << b.what;
    }
}

// Every path runs only its own kernels: the engine takes a path's searches
// by bounds where the path has them, and its bounds in double and float
// only where they pay (not the plain ones), also where another path's
// bounds decide most records: on long vectors by the projection, on short
// ones by the bounds in float. The winners are the same on every path.
TEST(SearchOnThePathChosen, SearchesByBoundsOnlyWhereThePathHasThem) {
    std::mt19937_64 random(5);
    struct MapCase {
        const char* what;
        int dimension;
        bool longVectors;
    };
    int pathsSwept = 0;
    for (DistancePath path : {DistancePath::plain, DistancePath::avx2, DistancePath::avx512}) {
        if (!useDistancePath(path)) continue;
        ++pathsSwept;
        const KernelTable& table = kernelTable(path);
        for (const MapCase& c : {MapCase{"long vectors", 300, true}, MapCase{"short vectors", 20, false}}) {
            setParameters({.dimension = c.dimension, .dataInLine = c.dimension, .maxMapSize = 64});
            const std::vector<double> weights = planeMap(12, 15, c.dimension, 1.0, random);
            setMap(12, 15, weights);
            const auto records = recordsNear(weights, c.dimension, 120, random);
            const std::string where = std::string(pathName(path)) + ", " + c.what;
            takeSearchTally();
            const double projected = checkAgainstDirect(records, where, random, everyArithmetic);
            const bool byProjection = c.longVectors && table.winnersByProjection != nullptr && boundsSupported(path);
            EXPECT_EQ(projected > 0, byProjection) << where;
            std::vector<const double*> pointers;
            for (const auto& r : records) pointers.push_back(r.data());
            useBoundsArithmetic(BoundsArithmetic::alwaysFloat);
            takeSearchTally();
            winnersBy(EngineMethod::filtered, pointers, nullptr);
            const SearchTally tally = takeSearchTally();
            useBoundsArithmetic(BoundsArithmetic::automatic);
            const bool inFloat =
                !c.longVectors && table.winnersByFloatBounds != nullptr && table.boundsPay && boundsSupported(path);
            EXPECT_EQ(tally.decidedInFloat > 0, inFloat) << where;
        }
    }
    useEngineMethod(EngineMethod::filtered);
    useDistancePath(DistancePath::avx512) || useDistancePath(DistancePath::avx2);
    EXPECT_GE(pathsSwept, 1);
}

}  // namespace
