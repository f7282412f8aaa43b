// The kernels of the searches by proven bounds (in double, in float,
// projected onto a basis), called through the kernel table of every
// instruction set this processor has, against the scan: the same winners
// on seeded cases built to break them (exact ties between copied nodes,
// near copies a few ulps apart, subnormal and huge components up to the
// kernels' limits, maps and record counts on and off the widths of groups,
// tiles and blocks, scratch for one tile of records or for many), and, since
// every set forms each node's bound by the same operations in a lane of its
// own, the same number of exact sums as the plain kernels. Where a set is
// missing on this processor, its cases are skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/distance.h"
#include "kernels/kernel_table.h"
#include "kernels/projection_bounds.h"
#include "projection_basis.h"

namespace {

// A map and records as the kernels read them (node-major doubles).
struct Search {
    int dimension = 0;
    long long nodes = 0;
    std::vector<double> weights;
    std::vector<std::vector<double>> records;

    std::vector<const double*> pointers() const {
        std::vector<const double*> p;
        for (const auto& r : records) p.push_back(r.data());
        return p;
    }
};

// The scan's winners, by the plain direct kernel.
std::vector<int> scanWinners(const Search& s) {
    std::vector<int> winners(s.records.size(), -1);
    winnersPlain(s.weights.data(), s.nodes, s.dimension, s.pointers().data(), s.records.size(), nullptr,
                 winners.data());
    return winners;
}

// Winners and the number of distances summed exactly.
struct Found {
    std::vector<int> winners;
    long long summed = 0;
};

// `rowsOfScratch` records' lower ends of a segment fit the scratch: 4 is
// the least the kernels take, 32 the most records a pass serves. `guesses`
// one node a record (any value), or empty for none.
Found byDoubleBounds(const KernelTable& k, const Search& s, std::size_t rowsOfScratch,
                     const std::vector<int>& guesses = {}) {
    const std::size_t padded = packedSize(s.nodes, 1, k.boundsGroupNodes);
    std::vector<double> packed(packedSize(s.nodes, s.dimension, k.boundsGroupNodes));
    packWeights(s.weights.data(), s.nodes, s.dimension, k.boundsGroupNodes, packed.data());
    std::vector<double> norms(padded, 0.0), scratch(rowsOfScratch * boundsSegment(padded));
    k.nodeNorms(s.weights.data(), s.nodes, s.dimension, norms.data());
    Found f{std::vector<int>(s.records.size(), -1), 0};
    f.summed = k.winnersByBounds(packed.data(), s.weights.data(), norms.data(), s.nodes, s.dimension,
                                 s.pointers().data(), guesses.empty() ? nullptr : guesses.data(), s.records.size(),
                                 scratch.data(), scratch.size(), f.winners.data());
    return f;
}

Found byFloatBounds(const KernelTable& k, const Search& s, const std::vector<double>& centre,
                    std::size_t rowsOfScratch, const std::vector<int>& guesses = {}) {
    const std::size_t padded = packedSize(s.nodes, 1, k.floatGroupNodes);
    std::vector<float> packed(packedSize(s.nodes, s.dimension, k.floatGroupNodes));
    std::vector<float> norms(padded), scratch(rowsOfScratch * boundsSegment(padded));
    std::vector<float> converted(32 * static_cast<std::size_t>(s.dimension));
    k.packFloatWeights(s.weights.data(), s.nodes, s.dimension, centre.data(), 0,
                       static_cast<long long>(padded) / k.floatGroupNodes, packed.data(), norms.data());
    Found f{std::vector<int>(s.records.size(), -1), 0};
    f.summed = k.winnersByFloatBounds(packed.data(), norms.data(), centre.data(), s.weights.data(), s.nodes,
                                      s.dimension, s.pointers().data(), guesses.empty() ? nullptr : guesses.data(),
                                      s.records.size(), scratch.data(), scratch.size(), converted.data(),
                                      f.winners.data());
    return f;
}

// Weights like a trained map's: node (i, j) of a map of `columns` columns
// at base + i a + j b plus a little noise, all times `scale`; then a few
// exact copies of nodes over others, so that ties abound.
std::vector<double> smoothWeights(std::mt19937_64& random, std::normal_distribution<double>& normal, int dimension,
                                  int columns, long long nodes, double scale) {
    const std::size_t d = static_cast<std::size_t>(dimension);
    std::vector<double> base(d), a(d), b(d);
    for (std::size_t k = 0; k < d; ++k) {
        base[k] = normal(random);
        a[k] = normal(random);
        b[k] = normal(random);
    }
    std::vector<double> weights(static_cast<std::size_t>(nodes) * d);
    for (long long n = 0; n < nodes; ++n)
        for (std::size_t k = 0; k < d; ++k)
            weights[static_cast<std::size_t>(n) * d + k] =
                (base[k] + static_cast<double>(n / columns) * a[k] + static_cast<double>(n % columns) * b[k] +
                 0.01 * normal(random)) *
                scale;
    for (int copy = 0; copy < 4; ++copy) {
        const std::size_t from = random() % nodes, to = random() % nodes;
        std::copy(weights.begin() + from * d, weights.begin() + (from + 1) * d, weights.begin() + to * d);
    }
    return weights;
}

std::vector<double> meanOf(const Search& s) {
    std::vector<double> centre(static_cast<std::size_t>(s.dimension), 0.0);
    for (long long n = 0; n < s.nodes; ++n)
        for (int c = 0; c < s.dimension; ++c) centre[c] += s.weights[static_cast<std::size_t>(n) * s.dimension + c];
    for (double& c : centre) c /= static_cast<double>(s.nodes);
    return centre;
}

// The cascade: the projection's candidates for each record, then the
// float bounds on them (the centre the mean), then the exact sums.
struct Cascade {
    Found found;
    std::size_t candidates = 0;  // left by the projection, over all records
    long long afterFloat = 0;    // summed by the winner stage, over all records
};

Cascade byCascade(const KernelTable& k, const Search& s, const std::vector<double>& basis, const int* guesses) {
    ProjectionFrame frame;
    EXPECT_TRUE(buildProjectionFrame(s.weights.data(), s.nodes, s.dimension, basis, frame));
    k.projectNodes(frame, s.weights.data(), 0, s.nodes);
    const std::vector<double> centre = meanOf(s);
    const std::size_t width = cascadeRowFloats(s.dimension);
    std::vector<float> rows(static_cast<std::size_t>(s.nodes) * width), norms(static_cast<std::size_t>(s.nodes));
    // In two parts, as threads would make it.
    k.packCascadeRows(s.weights.data(), s.dimension, centre.data(), 0, s.nodes / 2, rows.data(), norms.data());
    k.packCascadeRows(s.weights.data(), s.dimension, centre.data(), s.nodes / 2, s.nodes, rows.data(), norms.data());
    std::vector<double> scratch(frame.padded);
    std::vector<long long> candidates(static_cast<std::size_t>(s.nodes));
    std::vector<float> converted(width);
    Cascade c;
    c.found.winners.assign(s.records.size(), -1);
    for (std::size_t r = 0; r < s.records.size(); ++r) {
        std::size_t count = 0;
        double bound = 0;
        long long boundNode = -1;
        c.found.summed += k.candidatesByProjection(frame, s.weights.data(), s.records[r].data(),
                                                   guesses != nullptr ? guesses + r : nullptr, scratch.data(),
                                                   candidates.data(), &count, &bound, &boundNode);
        EXPECT_TRUE(boundNode >= 0 && boundNode < s.nodes);
        c.candidates += count;
        const long long summed = k.winnerAmongCandidates(rows.data(), norms.data(), centre.data(), s.weights.data(),
                                                         s.dimension, s.records[r].data(), candidates.data(), count,
                                                         bound, boundNode, converted.data(), &c.found.winners[r]);
        c.found.summed += summed;
        c.afterFloat += summed;
    }
    return c;
}

Found byProjection(const KernelTable& k, const Search& s, const std::vector<double>& basis) {
    ProjectionFrame frame;
    EXPECT_TRUE(buildProjectionFrame(s.weights.data(), s.nodes, s.dimension, basis, frame));
    k.projectNodes(frame, s.weights.data(), 0, s.nodes);
    std::vector<double> scratch(frame.padded);
    Found f{std::vector<int>(s.records.size(), -1), 0};
    f.summed = k.winnersByProjection(frame, s.weights.data(), s.pointers().data(), s.records.size(), nullptr,
                                     scratch.data(), f.winners.data());
    return f;
}


double movedByUlps(double value, int steps) {
    const double inf = std::numeric_limits<double>::infinity();
    const double toward = steps > 0 ? inf : -inf;
    for (int s = steps > 0 ? steps : -steps; s > 0; --s) value = std::nextafter(value, toward);
    return value;
}

// Values of `pool` times `scale`; half the nodes near copies of others (a
// few components moved by up to three ulps), some exact copies; records on
// nodes, moved likewise, or drawn from the pool.
Search seededSearch(std::mt19937_64& random, int dimension, long long nodes, int count, const std::vector<double>& pool,
                    double scale) {
    Search s;
    s.dimension = dimension;
    s.nodes = nodes;
    const std::size_t d = static_cast<std::size_t>(dimension);
    s.weights.resize(static_cast<std::size_t>(nodes) * d);
    for (double& w : s.weights) w = scale * pool[random() % pool.size()];
    auto nudge = [&](double* v) {
        for (int moved = static_cast<int>(random() % 3); moved > 0; --moved) {
            double& x = v[random() % d];
            x = movedByUlps(x, static_cast<int>(random() % 7) - 3);
        }
    };
    for (long long copy = 0; copy < nodes / 2; ++copy) {
        const std::size_t from = random() % nodes, to = random() % nodes;
        std::copy(s.weights.begin() + from * d, s.weights.begin() + (from + 1) * d, s.weights.begin() + to * d);
        nudge(s.weights.data() + to * d);
    }
    s.records.resize(static_cast<std::size_t>(count));
    for (auto& record : s.records) {
        record.resize(d);
        if (random() % 3 != 0) {
            const std::size_t n = random() % nodes;
            std::copy(s.weights.begin() + n * d, s.weights.begin() + (n + 1) * d, record.begin());
            nudge(record.data());
        } else {
            for (double& x : record) x = scale * pool[random() % pool.size()];
        }
    }
    return s;
}

class BoundsKernels : public ::testing::TestWithParam<DistancePath> {
protected:
    void SetUp() override {
        if (!distancePathSupported(GetParam()) || !boundsSupported(GetParam()))
            GTEST_SKIP() << "this processor cannot run the bounds of " << kernelTable(GetParam()).name;
        ASSERT_TRUE(floatBoundsModeHolds());
    }
    const KernelTable& kernels() const { return kernelTable(GetParam()); }
    const KernelTable& plain() const { return kernelTable(DistancePath::plain); }
    bool isPlain() const { return GetParam() == DistancePath::plain; }
};

INSTANTIATE_TEST_SUITE_P(, BoundsKernels,
                         ::testing::Values(DistancePath::plain, DistancePath::avx2, DistancePath::avx512),
                         [](const ::testing::TestParamInfo<DistancePath>& info) {
                             return std::string(kernelTable(info.param).name);
                         });

TEST_P(BoundsKernels, DoubleAndFloatBoundsGiveTheScanWinnersOnSeededCases) {
    // Pools within each kernel's limits: finite and at most 1e100 in double,
    // at most 2^40 in float (both: the first five).
    const std::vector<std::vector<double>> pools = {
        {0.0, 0.5, 1.0, 2.0},                                  // exact ties
        {-3.25, -1.0, 0.0, 0.125, 0.3, 1.0, 7.5},              // ordinary
        {1e8, 1e8 + 0.5, 1e8 - 0.25, 1e8 + 1.0, 1e8 - 3.0},    // far from the origin: the dot products cancel
        {1e-310, -2e-308, 4.9e-324, 0.0, 1e-160, 1e-42},       // subnormal in double and in float
        {0x1p40, -0x1p40, 0x1p39, 0.0, 1.0},                   // the float bounds' limit
        {1e100, -1e100, 3e99, 0.0, 1e50},                      // the double bounds' limit
    };
    // On and off every vector width (4, 8, 16) and the float chains'
    // stretch (32).
    const int dimensions[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 65, 100};
    // Nodes on and off the groups (8, 24, 32, 48), a map of one segment
    // above 1536 nodes and maps of segments of 1536 from 3073 nodes on;
    // rows of scratch for one tile, for a block that is no whole number of
    // tiles, and for 32 records.
    const long long nodeCounts[] = {1, 2, 7, 8, 9, 23, 24, 25, 33, 47, 48, 49, 97, 150, 1537, 3073, 4700};
    const std::size_t scratchRows[] = {4, 9, 32, 40};
    std::mt19937_64 random(1729);
    for (int round = 0; round < 300; ++round) {
        const std::size_t poolIndex = static_cast<std::size_t>(round) % pools.size();
        const int dimension = dimensions[(round / 6) % std::size(dimensions)];
        const long long nodes = nodeCounts[random() % std::size(nodeCounts)];
        const int count = 1 + static_cast<int>(random() % 70);
        const Search s = seededSearch(random, dimension, nodes, count, pools[poolIndex], 1.0);
        const std::size_t rows = scratchRows[random() % std::size(scratchRows)];
        const std::vector<int> expected = scanWinners(s);
        // Guesses: none, the winners themselves, or any value (nodes far
        // from the record, and numbers that are no node).
        std::vector<int> guesses;
        if (round % 3 == 1) guesses = expected;
        if (round % 3 == 2)
            for (int r = 0; r < count; ++r) guesses.push_back(static_cast<int>(random() % (nodes + 2)) - 1);
        const std::string where = "round " + std::to_string(round) + ", D " + std::to_string(dimension) + ", " +
                                  std::to_string(nodes) + " nodes, " + std::to_string(count) + " records, " +
                                  (guesses.empty() ? "no guesses" : round % 3 == 1 ? "the winners guessed"
                                                                                   : "guesses at random");
        const Found inDouble = byDoubleBounds(kernels(), s, rows, guesses);
        EXPECT_EQ(inDouble.winners, expected) << where << ", in double";
        if (!isPlain()) {
            EXPECT_EQ(inDouble.summed, byDoubleBounds(plain(), s, rows, guesses).summed) << where << ", in double";
        }
        if (poolIndex == 5) continue;  // beyond float's limit
        // The centre: the mean, as the engine takes it, or any other vector
        // (the bounds hold for any centre; only their width depends on it).
        std::vector<double> centre = meanOf(s);
        if (round % 3 == 1)
            for (double& c : centre) c = -c + 0.75;
        const Found inFloat = byFloatBounds(kernels(), s, centre, rows, guesses);
        EXPECT_EQ(inFloat.winners, expected) << where << ", in float";
        if (!isPlain()) {
            EXPECT_EQ(inFloat.summed, byFloatBounds(plain(), s, centre, rows, guesses).summed) << where << ", in float";
        }
    }
}

// Worked by hand: 50 nodes of 20 components, node j equal to j in every
// component, then nodes 9, 40 and 47 made copies of node 30; the record is
// 30.25 in every component. The copies and node 30 lie at 20 x 0.25^2 =
// 1.25, the nearest others (31 and 29) at 20 x 0.75^2 = 11.25 and
// 20 x 1.25^2 = 31.25. The widths of the intervals (about 1e-9 in double,
// under 0.2 in float, with the centre the mean) leave exactly the four
// nodes at 1.25 as candidates; the first of them, node 9, wins. 50 nodes
// leave padding in the last group of every set (8, 24, 32, 48 a group).
// Moving the last component of some of them one ulp nearer the record
// changes which of them wins, not which are candidates.
struct CopiesCase {
    const char* what;
    std::vector<int> nearer;  // nodes whose last component is one ulp above 30
    int winner;
};

TEST_P(BoundsKernels, CopiesOfTheNearestNodeAreTheOnlyCandidatesWorkedByHand) {
    // 30 + 2^-48 (one ulp up) differs from 30.25 by 0.25 - 2^-48 exactly,
    // whose square is 1/16 - 2^-49 (+ 2^-96, rounded away); after 19
    // components of 1/16 the sum is 1.25 - 2^-49, exact at this magnitude
    // (ulp 2^-52): one ulp nearer in the last component is nearer in DD.
    const std::vector<CopiesCase> cases = {
        {"four copies tie", {}, 9},
        {"two copies one ulp nearer", {40, 47}, 40},
        {"the last copy one ulp nearer", {47}, 47},
        {"node 30 itself one ulp nearer", {30}, 30},
    };
    const int dimension = 20;
    for (const CopiesCase& c : cases) {
        Search s;
        s.dimension = dimension;
        s.nodes = 50;
        s.weights.resize(50 * dimension);
        for (int j = 0; j < 50; ++j)
            for (int k = 0; k < dimension; ++k) s.weights[static_cast<std::size_t>(j) * dimension + k] = j;
        for (int copy : {9, 40, 47})
            for (int k = 0; k < dimension; ++k) s.weights[static_cast<std::size_t>(copy) * dimension + k] = 30.0;
        for (int nearer : c.nearer)
            s.weights[static_cast<std::size_t>(nearer) * dimension + dimension - 1] = std::nextafter(30.0, 31.0);
        s.records = {std::vector<double>(dimension, 30.25), std::vector<double>(dimension, 30.25)};
        for (std::size_t rows : {4, 32}) {
            const Found inDouble = byDoubleBounds(kernels(), s, rows);
            EXPECT_EQ(inDouble.winners, (std::vector<int>{c.winner, c.winner})) << c.what << ", in double";
            EXPECT_EQ(inDouble.summed, 2 * 4) << c.what << ", in double";
            const Found inFloat = byFloatBounds(kernels(), s, meanOf(s), rows);
            EXPECT_EQ(inFloat.winners, (std::vector<int>{c.winner, c.winner})) << c.what << ", in float";
            EXPECT_EQ(inFloat.summed, 2 * 4) << c.what << ", in float";
        }
    }
}

// Worked by hand: three segments of nodes (a map of two is one segment),
// node j equal to j in each of 4 components, the record 2S - 72 + 0.25 (S
// the segment's nodes) in each.
// Its distance to node j is 4 (j - 2S + 71.75)^2: to node 2S - 72 (the
// winner) 0.25, to its neighbours 2.25 and 6.25, to node S - 1 (the nearest
// of the first segment) 4 (S - 72.75)^2 and to node S - 2 some 8 (S - 73)
// more. The intervals are far narrower than these gaps (in double about
// 1e-15 of the norms; in float, with the centre at the record, about 1e-5
// of each node's distance), so the first segment leaves at most node S - 1,
// the second only the winner. Without a guess the first segment's limit is
// its least upper end, node S - 1's: two sums. A guess at the winner, or at
// any node nearer than node S - 1, starts the limit below every distance of
// the first segment: one sum. A guess farther than node S - 1 leaves its
// upper end the limit: two sums; so does a number that is no node. The
// third segment lies beyond the winner's distance whatever the guess.
TEST_P(BoundsKernels, AGuessLowersTheLimitOfTheFirstSegmentWorkedByHand) {
    const long long segment = static_cast<long long>(boundsSegmentNodes);
    const long long winner = 2 * segment - 72;
    Search s;
    s.dimension = 4;
    s.nodes = 3 * segment;
    for (long long j = 0; j < s.nodes; ++j)
        for (int k = 0; k < 4; ++k) s.weights.push_back(static_cast<double>(j));
    s.records = {std::vector<double>(4, static_cast<double>(winner) + 0.25)};
    const std::vector<double> atTheRecord = s.records[0];
    struct GuessCase {
        const char* what;
        int guess;  // -2: no guesses at all
        long long sums;
    };
    const std::vector<GuessCase> cases = {
        {"no guesses", -2, 2},
        {"the winner guessed", static_cast<int>(winner), 1},
        {"a node of the second segment nearer than the first's", static_cast<int>(segment + 100), 1},
        {"the first segment's nearest node guessed", static_cast<int>(segment - 1), 2},
        {"node 0 guessed", 0, 2},
        {"a guess below the nodes", -1, 2},
        {"a guess past the nodes", static_cast<int>(3 * segment), 2},
    };
    for (const GuessCase& c : cases) {
        const std::vector<int> guesses = c.guess == -2 ? std::vector<int>{} : std::vector<int>{c.guess};
        for (std::size_t rows : {4, 32}) {
            const Found inDouble = byDoubleBounds(kernels(), s, rows, guesses);
            EXPECT_EQ(inDouble.winners, (std::vector<int>{static_cast<int>(winner)})) << c.what << ", in double";
            EXPECT_EQ(inDouble.summed, c.sums) << c.what << ", in double";
            const Found inFloat = byFloatBounds(kernels(), s, atTheRecord, rows, guesses);
            EXPECT_EQ(inFloat.winners, (std::vector<int>{static_cast<int>(winner)})) << c.what << ", in float";
            EXPECT_EQ(inFloat.summed, c.sums) << c.what << ", in float";
        }
    }
}

// The projected bounds on the same kind of map in 128 components, with a
// basis whose first row is the map's own direction (1, ..., 1)/sqrt(128)
// and the others rows 1-15 of the Sylvester-Hadamard matrix, scaled alike:
// x - w lies along the first row, so the bound of each node is its distance
// to within rounding. The copies lie at 128 x 0.25^2 = 8, the nearest
// others at 128 x 0.75^2 = 72: the node of least bound is summed to start
// the scan, then the four copies: five exact sums, node 9 the winner.
TEST_P(BoundsKernels, ProjectedBoundsLeaveOnlyTheCopiesWorkedByHand) {
    const int dimension = 128;
    Search s;
    s.dimension = dimension;
    s.nodes = 50;
    s.weights.resize(50 * dimension);
    for (int j = 0; j < 50; ++j)
        for (int k = 0; k < dimension; ++k)
            s.weights[static_cast<std::size_t>(j) * dimension + k] = j == 9 || j == 40 || j == 47 ? 30.0 : j;
    s.records = {std::vector<double>(dimension, 30.25)};
    std::vector<double> basis(static_cast<std::size_t>(projectionRows) * dimension);
    const double entry = 1.0 / std::sqrt(static_cast<double>(dimension));
    for (int i = 0; i < projectionRows; ++i)
        for (int k = 0; k < dimension; ++k)
            basis[static_cast<std::size_t>(i) * dimension + k] = __builtin_popcount(i & k) % 2 == 0 ? entry : -entry;
    const Found found = byProjection(kernels(), s, basis);
    EXPECT_EQ(found.winners, std::vector<int>{9});
    EXPECT_EQ(found.summed, 5);
    // The cascade: the same four candidates; the node that started the
    // bound (node 9, the first of the four equal least bounds) is not
    // summed again, the other three are.
    const Cascade c = byCascade(kernels(), s, basis, nullptr);
    EXPECT_EQ(c.found.winners, std::vector<int>{9});
    EXPECT_EQ(c.candidates, 4u);
    EXPECT_EQ(c.found.summed, 4);
}

// Maps spread over a plane of the space, as trained maps are, in long
// vectors on and off the widths; records near nodes or halfway between
// two; the engine's own basis.
TEST_P(BoundsKernels, ProjectedBoundsGiveTheScanWinnersOnSeededCases) {
    std::mt19937_64 random(4242);
    std::normal_distribution<double> normal(0.0, 1.0);
    const int dimensions[] = {128, 129, 135, 200, 256};
    for (int round = 0; round < 20; ++round) {
        Search s;
        s.dimension = dimensions[round % std::size(dimensions)];
        const int rows = 3 + static_cast<int>(random() % 6), columns = 3 + static_cast<int>(random() % 9);
        s.nodes = rows * columns;
        const std::size_t d = static_cast<std::size_t>(s.dimension);
        const double scale = round % 4 == 3 ? 1e-150 : (round % 4 == 2 ? 1e90 : 1.0);
        s.weights = smoothWeights(random, normal, s.dimension, columns, s.nodes, scale);
        for (int r = 0; r < 40; ++r) {
            const std::size_t n = random() % s.nodes, m = random() % s.nodes;
            std::vector<double> record(d);
            for (std::size_t k = 0; k < d; ++k)
                record[k] = r % 3 == 0 ? (s.weights[n * d + k] + s.weights[m * d + k]) / 2
                                       : s.weights[n * d + k] + 0.001 * scale * normal(random);
            s.records.push_back(record);
        }
        std::vector<double> basis;
        updateProjectionBasis(s.weights.data(), s.nodes, s.dimension, projectionRows, basis);
        const std::string where = "round " + std::to_string(round);
        const Found found = byProjection(kernels(), s, basis);
        EXPECT_EQ(found.winners, scanWinners(s)) << where;
        if (!isPlain()) {
            EXPECT_EQ(found.summed, byProjection(plain(), s, basis).summed) << where;
        }
    }
}

// The cascade on the map of the worked case above in 128 components, with
// a basis that sees none of it: rows 1-16 of the Sylvester-Hadamard matrix,
// each orthogonal to (1, ..., 1), along which every node and the record
// lie. Every node's image is the mean's, so its projected bound comes only
// from the parts outside the basis: with m = 24.38 the mean (1219 / 50 in
// every component), 128 ((|30.25 - m| - |j - m|)+)^2, 0 for every node j
// at least 5.87 from m, at most some 3900 for the others. The node of
// least bound is node 0, at 128 x 30.25^2 = 117128: every node is a
// candidate. The float bounds (about 0.1 wide here) leave the four copies
// at 8, the others lying at 72 or more; the node that started the bound and
// the four copies are summed exactly, and node 9 wins.
TEST_P(BoundsKernels, CascadeLeavesOnlyTheCopiesWhereTheProjectionSeesNothingWorkedByHand) {
    const int dimension = 128;
    Search s;
    s.dimension = dimension;
    s.nodes = 50;
    s.weights.resize(50 * dimension);
    for (int j = 0; j < 50; ++j)
        for (int k = 0; k < dimension; ++k)
            s.weights[static_cast<std::size_t>(j) * dimension + k] = j == 9 || j == 40 || j == 47 ? 30.0 : j;
    s.records = {std::vector<double>(dimension, 30.25)};
    std::vector<double> basis(static_cast<std::size_t>(projectionRows) * dimension);
    const double entry = 1.0 / std::sqrt(static_cast<double>(dimension));
    for (int i = 0; i < projectionRows; ++i)
        for (int k = 0; k < dimension; ++k)
            basis[static_cast<std::size_t>(i) * dimension + k] =
                __builtin_popcount((i + 1) & k) % 2 == 0 ? entry : -entry;
    const Cascade c = byCascade(kernels(), s, basis, nullptr);
    EXPECT_EQ(c.found.winners, std::vector<int>{9});
    EXPECT_EQ(c.candidates, 50u);
    EXPECT_EQ(c.found.summed, 5);
}

// The cascade against the scan on maps spread over a plane, with the
// engine's basis and with one unrelated to the map (random orthonormal
// rows, which leave more candidates); guesses or none; as many exact sums
// as the plain kernels. The float bounds leave few of the projection's
// candidates: their intervals are some 1e-5 of the distances wide, while
// an unrelated basis sees about a sixteenth of a 200-component distance.
TEST_P(BoundsKernels, CascadeGivesTheScanWinnersWithFewerExactSums) {
    std::mt19937_64 random(5151);
    std::normal_distribution<double> normal(0.0, 1.0);
    const int dimensions[] = {128, 131, 200, 264};
    for (int round = 0; round < 16; ++round) {
        Search s;
        s.dimension = dimensions[round % std::size(dimensions)];
        const int rows = 4 + static_cast<int>(random() % 5), columns = 4 + static_cast<int>(random() % 8);
        s.nodes = rows * columns;
        const std::size_t d = static_cast<std::size_t>(s.dimension);
        // Up to near the float bounds' limit, and small.
        const double scale = round % 4 == 3 ? 1e-20 : (round % 4 == 2 ? 1e10 : 1.0);
        s.weights = smoothWeights(random, normal, s.dimension, columns, s.nodes, scale);
        std::vector<int> guesses;
        for (int r = 0; r < 40; ++r) {
            const std::size_t n = random() % s.nodes, m = random() % s.nodes;
            std::vector<double> record(d);
            for (std::size_t k = 0; k < d; ++k)
                record[k] = r % 3 == 0 ? (s.weights[n * d + k] + s.weights[m * d + k]) / 2
                                       : s.weights[n * d + k] + 0.001 * scale * normal(random);
            s.records.push_back(record);
            guesses.push_back(static_cast<int>(random() % (s.nodes + 2)) - 1);  // -1 and nodes: none
        }
        const bool unrelated = round % 2 == 1;
        std::vector<double> basis;
        if (unrelated) {
            basis.resize(projectionRows * d);
            for (std::size_t i = 0; i < projectionRows; ++i) {
                double* row = basis.data() + i * d;
                for (std::size_t k = 0; k < d; ++k) row[k] = normal(random);
                for (std::size_t j = 0; j < i; ++j) {
                    double dot = 0.0;
                    for (std::size_t k = 0; k < d; ++k) dot += row[k] * basis[j * d + k];
                    for (std::size_t k = 0; k < d; ++k) row[k] -= dot * basis[j * d + k];
                }
                double norm = 0.0;
                for (std::size_t k = 0; k < d; ++k) norm += row[k] * row[k];
                for (std::size_t k = 0; k < d; ++k) row[k] /= std::sqrt(norm);
            }
        } else {
            updateProjectionBasis(s.weights.data(), s.nodes, s.dimension, projectionRows, basis);
        }
        const std::string where = "round " + std::to_string(round);
        const int* guess = round % 4 < 2 ? guesses.data() : nullptr;
        const Cascade c = byCascade(kernels(), s, basis, guess);
        EXPECT_EQ(c.found.winners, scanWinners(s)) << where;
        if (!isPlain()) {
            EXPECT_EQ(c.found.summed, byCascade(plain(), s, basis, guess).found.summed) << where;
        }
        // Each record keeps its winner, and besides only nodes within the
        // float intervals' width of it: a copy, or the other node of a
        // record halfway between two.
        EXPECT_LE(c.afterFloat, 2 * static_cast<long long>(s.records.size())) << where;
        if (unrelated) {
            EXPECT_LT(c.afterFloat, static_cast<long long>(c.candidates)) << where;
        }
    }
}

}  // namespace
