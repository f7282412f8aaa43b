// Initial maps: the principal directions of data built to have them, the
// linear map spread along them, the random map's generator and range, and
// the progress each reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fixtures.h"
#include "map_store.h"
#include "maps/initial_maps.h"
#include "maps/random_source.h"

namespace {

std::vector<const double*> pointers(const std::vector<std::vector<double>>& records) {
    std::vector<const double*> list;
    for (const auto& r : records) list.push_back(r.data());
    return list;
}

void setDimension(int dimension) {
    setParameters({.dimension = dimension, .dataInLine = dimension, .maxMapSize = 100});
}

// mean (1, 2, 3) + a (0.6, 0.8, 0) + b (0, 0, 1) for a = +-5 and b = +-1: the
// records (4, 6, 4), (4, 6, 2), (-2, -2, 4), (-2, -2, 2). Their sample
// covariance is 4 * 25 / 3 along (0.6, 0.8, 0) and 4 * 1 / 3 along (0, 0, 1),
// and 0 across both.
const std::vector<std::vector<double>> planeRecords = {{4, 6, 4}, {4, 6, 2}, {-2, -2, 4}, {-2, -2, 2}};
const double firstDeviation = std::sqrt(100.0 / 3.0);
const double secondDeviation = std::sqrt(4.0 / 3.0);

TEST(LinearInitialMap, PrincipalDirectionsOfDataBuiltToHaveThem) {
    setDimension(3);
    const auto records = pointers(planeRecords);
    const PrincipalComponents pcs = principalComponents(records.data(), records.size(), 2);
    ASSERT_EQ(pcs.mean, (std::vector<double>{1, 2, 3}));
    ASSERT_EQ(pcs.variances.size(), 2u);
    EXPECT_NEAR(pcs.variances[0], 100.0 / 3.0, 1e-12);
    EXPECT_NEAR(pcs.variances[1], 4.0 / 3.0, 1e-12);
    const double first[] = {0.6, 0.8, 0.0}, second[] = {0.0, 0.0, 1.0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(pcs.directions[0][k], first[k], 1e-12) << k;
        EXPECT_NEAR(pcs.directions[1][k], second[k], 1e-12) << k;
    }
}

TEST(LinearInitialMap, DirectionSignIsFixedByTheFirstLargeComponent) {
    // The same cloud mirrored: the directions keep their sign convention.
    setDimension(2);
    const std::vector<std::vector<double>> cloud = {{-3, 4}, {3, -4}, {-3.3, 4.4}, {3.3, -4.4}};
    const auto records = pointers(cloud);
    const PrincipalComponents pcs = principalComponents(records.data(), records.size(), 1);
    // Along (-0.6, 0.8): its first component of at least half the largest
    // magnitude is -0.6, so the direction is (0.6, -0.8).
    EXPECT_NEAR(pcs.directions[0][0], 0.6, 1e-12);
    EXPECT_NEAR(pcs.directions[0][1], -0.8, 1e-12);
}

TEST(LinearInitialMap, CornersAndCentreOfALinearMap) {
    setDimension(3);
    const auto records = pointers(planeRecords);
    makeLinearMap(3, 3, records.data(), records.size());
    ASSERT_EQ(xSizeOfMap, 3);
    ASSERT_EQ(ySizeOfMap, 3);
    // Rows run along the first direction from -1 to +1, columns along the second.
    auto expected = [&](double a, double b, int k) {
        const double mean[] = {1, 2, 3}, first[] = {0.6, 0.8, 0}, second[] = {0, 0, 1};
        return mean[k] + a * firstDeviation * first[k] + b * secondDeviation * second[k];
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(ww[i][j][k], expected(i - 1.0, j - 1.0, k), 1e-12) << i << j << k;
}

TEST(LinearInitialMap, OneRowOrOneComponentUsesTheFirstDirectionAlone) {
    setDimension(3);
    const auto records = pointers(planeRecords);
    makeLinearMap(1, 3, records.data(), records.size());
    // Along the columns: mean - s1 v1, mean, mean + s1 v1.
    EXPECT_NEAR(ww[0][0][0], 1 - 0.6 * firstDeviation, 1e-12);
    EXPECT_NEAR(ww[0][0][2], 3.0, 1e-12);
    EXPECT_NEAR(ww[0][1][1], 2.0, 1e-12);
    EXPECT_NEAR(ww[0][2][1], 2 + 0.8 * firstDeviation, 1e-12);

    setDimension(1);
    const std::vector<std::vector<double>> values = {{1}, {2}, {3}, {6}};  // mean 3, sample variance 14 / 3
    const auto line = pointers(values);
    makeLinearMap(2, 2, line.data(), line.size());
    const double s = std::sqrt(14.0 / 3.0);
    EXPECT_NEAR(ww[0][0][0], 3 - s, 1e-12);
    EXPECT_NEAR(ww[0][1][0], 3 - s, 1e-12);
    EXPECT_NEAR(ww[1][0][0], 3 + s, 1e-12);
    EXPECT_NEAR(ww[1][1][0], 3 + s, 1e-12);
}

TEST(RandomInitialMap, SplitMix64KnownOutputs) {
    // The published sequence of splitmix64 from the seed 1234567.
    SplitMix64 generator(1234567);
    const std::uint64_t expected[] = {6457827717110365317ULL, 3203168211198807973ULL, 9817491932198370423ULL,
                                      4593380528125082431ULL, 16408922859458223821ULL};
    for (std::uint64_t value : expected) EXPECT_EQ(generator.next(), value);
}

TEST(RandomInitialMap, UnitDrawsCoverTheInterval) {
    Xoshiro256StarStar generator(1);
    double sum = 0, lowest = 1, highest = 0;
    const int draws = 100000;
    for (int n = 0; n < draws; ++n) {
        const double u = generator.nextUnit();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        ASSERT_EQ(u, std::ldexp(std::floor(std::ldexp(u, 53)), -53));  // a multiple of 2^-53
        sum += u;
        lowest = std::min(lowest, u);
        highest = std::max(highest, u);
    }
    EXPECT_NEAR(sum / draws, 0.5, 0.01);
    EXPECT_LT(lowest, 0.001);
    EXPECT_GT(highest, 0.999);
}

TEST(RandomInitialMap, WeightsStayWithinEachComponentsRange) {
    setDimension(3);
    // Component 0 in -2..4, component 1 constant 7, component 2 in 10..10.5.
    const std::vector<std::vector<double>> data = {{-2, 7, 10.5}, {4, 7, 10}, {1, 7, 10.25}};
    const auto records = pointers(data);
    makeRandomMap(5, 6, 42, records.data(), records.size());
    double low0 = 1e9, high0 = -1e9;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 6; ++j) {
            EXPECT_GE(ww[i][j][0], -2.0);
            EXPECT_LE(ww[i][j][0], 4.0);
            EXPECT_EQ(ww[i][j][1], 7.0);
            EXPECT_GE(ww[i][j][2], 10.0);
            EXPECT_LE(ww[i][j][2], 10.5);
            low0 = std::min(low0, ww[i][j][0]);
            high0 = std::max(high0, ww[i][j][0]);
        }
    }
    // 30 draws spread over the range, not bunched at one end.
    EXPECT_LT(low0, 0.0);
    EXPECT_GT(high0, 2.0);
}

// What each build tells its caller of its progress: the rows of a random map
// one by one, and for the linear map every 1024th record summed into the
// covariance.
TEST(InitialMapProgress, RowsOfARandomMapAndEvery1024thRecordOfALinearOne) {
    setDimension(1);
    std::vector<std::vector<double>> values;
    for (int r = 0; r < 2500; ++r) values.push_back({static_cast<double>(r % 7)});
    const auto records = pointers(values);
    std::vector<long long> reported;
    const ProgressReport note = [&](long long done) { reported.push_back(done); };
    makeRandomMap(3, 2, 1, records.data(), records.size(), note);
    EXPECT_EQ(reported, (std::vector<long long>{1, 2, 3}));
    reported.clear();
    makeLinearMap(3, 2, records.data(), records.size(), note);
    EXPECT_EQ(reported, (std::vector<long long>{1024, 2048}));
}

}  // namespace
