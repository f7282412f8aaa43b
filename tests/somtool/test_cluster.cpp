// somtool cluster: k-means and Ward against partitions and sums worked out by
// hand, the elbow rule of --k auto, the clusters file and the command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cluster_file.h"
#include "cluster_methods.h"
#include "somtool_harness.h"

namespace {

using Clusters = std::vector<int>;

NodeVectors line(const std::vector<double>& values) {
    return NodeVectors{values.data(), static_cast<int>(values.size()), 1};
}

// One component per node: 0, 1, 3, 7. Ward first merges 0 and 1 (cost
// 1*1/2 * 1^2 = 0.5; 1 and 3 cost 2, 3 and 7 cost 8), then {0, 1} with 3
// (2*1/3 * 2.5^2 = 4.17 against 8), last 7.
const std::vector<double> spread = {0, 1, 3, 7};

TEST(ClusterMethods, WardMergesInOrderOfCost) {
    const WardTree tree(line(spread));
    EXPECT_EQ(tree.cut(4), (Clusters{0, 1, 2, 3}));
    EXPECT_EQ(tree.cut(3), (Clusters{0, 0, 1, 2}));
    EXPECT_EQ(tree.cut(2), (Clusters{0, 0, 0, 1}));
    EXPECT_EQ(tree.cut(1), (Clusters{0, 0, 0, 0}));
}

TEST(ClusterMethods, KmeansFindsTheSeparatedGroups) {
    // Three groups far apart, in a mixed order: whatever the starts, the
    // best of the restarts is the obvious partition, numbered by first node.
    const std::vector<double> values = {10, 0, 20.2, 0.1, 10.2, 20};
    EXPECT_EQ(kmeansClusters(line(values), 3, 1, 10), (Clusters{0, 1, 2, 1, 0, 2}));
    EXPECT_EQ(kmeansClusters(line(values), 3, 99, 10), (Clusters{0, 1, 2, 1, 0, 2}));
    EXPECT_EQ(kmeansClusters(line(spread), 3, 1, 10), (Clusters{0, 0, 1, 2}));
    EXPECT_EQ(kmeansClusters(line(spread), 4, 1, 10), (Clusters{0, 1, 2, 3}));
    EXPECT_EQ(kmeansClusters(line(spread), 1, 1, 10), (Clusters{0, 0, 0, 0}));
}

TEST(ClusterMethods, KmeansWithMoreClustersThanDistinctNodes) {
    // Two distinct vectors, three clusters: k-means++ runs out of distant
    // nodes and takes the first node not yet a centre; every cluster keeps
    // a node.
    const std::vector<double> values = {1, 1, 5, 5};
    const Clusters clusters = kmeansClusters(line(values), 3, 1, 1);
    EXPECT_EQ(clusters.size(), 4u);
    for (int c = 0; c < 3; ++c) EXPECT_NE(std::count(clusters.begin(), clusters.end(), c), 0) << c;
    EXPECT_NE(clusters[0], clusters[2]);
}

TEST(ClusterMethods, WithinClusterSumAndNumbering) {
    // {0, 1, 3} around 4/3: 16/9 + 1/9 + 25/9; {7} alone: 0.
    EXPECT_NEAR(withinClusterSum(line(spread), {0, 0, 0, 1}), 42.0 / 9.0, 1e-12);
    EXPECT_DOUBLE_EQ(withinClusterSum(line(spread), {0, 0, 1, 2}), 0.5);
    // Two components: the mean of (0, 0) and (2, 4) is (1, 2); each lies 1 + 4 away.
    const std::vector<double> pairs = {0, 0, 2, 4};
    EXPECT_DOUBLE_EQ(withinClusterSum(NodeVectors{pairs.data(), 2, 2}, {0, 0}), 10.0);
    EXPECT_EQ(numberByFirstNode({5, 5, 2, 9, 2}), (Clusters{0, 0, 1, 2, 1}));
}

TEST(ClusterMethods, ElbowRule) {
    struct Case {
        std::vector<double> sums;  // W(1), W(2), ...
        int k;
    };
    const Case cases[] = {
        {{100, 20, 10, 9, 8.5}, 3},  // gains 80, 10, 1, 0.5: 8, 10, 2 against the next
        {{100, 50, 25, 12.5}, 2},    // every gain twice the next: the smallest k
        {{10, 4, 1, 1}, 3},          // nothing gained past 3 clusters
        {{5}, 1},                    // one node
        {{0, 0, 0}, 1},              // all nodes alike
        {{4, 1}, 2},                 // two nodes
    };
    for (const Case& c : cases) EXPECT_EQ(clusterCountByElbow(c.sums), c.k) << c.sums.size();
}

TEST(ClusterMethods, ScaleForClusteringOnlyOutsideTheOrdinaryRange) {
    struct Case {
        const char* what;
        std::vector<double> values;
        int count, dimension;
        int shift;
    };
    // A count x dimension of 2 has terms 2, so the largest weight may reach
    // 2^((1016 - 2) / 2) = 2^507 unscaled; 1e308 lies in [2^1023, 2^1024).
    const Case cases[] = {
        {"ordinary weights", {0, 1, 3, 7}, 4, 1, 0},
        {"no weight but 0", {0, 0}, 2, 1, 0},
        {"the largest unscaled", {std::ldexp(1.5, 507), -1}, 2, 1, 0},
        {"just past it", {std::ldexp(1.0, 508), -1}, 2, 1, -1},
        {"both signs near the largest double", {1e308, -1e308}, 2, 1, 507 - 1023},
        // 1e-300 lies in [2^-997, 2^-996): brought to [1, 2).
        {"tiny weights", {1e-300, -1e-300}, 2, 1, 997},
        {"the smallest tiny weight unscaled", {std::ldexp(1.0, -400), 0}, 2, 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> values = c.values;
        EXPECT_EQ(scaleForClustering(values, c.count, c.dimension), c.shift) << c.what;
        for (std::size_t n = 0; n < values.size(); ++n)
            EXPECT_EQ(values[n], std::ldexp(c.values[n], c.shift)) << c.what << ", value " << n;
    }
}

class SomtoolCluster : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratchDirectory("cluster");
        writeFile(dir / "param.dat", parameterText(1, 1, 1, 100, 1, 200, 0));
        writeFile(dir / "weight.final", mapText(1, 4, 1, spread));
    }
    std::filesystem::path dir;
};

TEST_F(SomtoolCluster, WritesOneLinePerNode) {
    writeFile(dir / "two.map", mapText(2, 2, 1, {0, 0.1, 5, 5.1}));
    for (const char* method : {"kmeans", "ward"}) {
        const RunResult run = runSomtool(dir, {"cluster", "--k", "2", "--method", method, "--map", "two.map"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "row,col,cluster\n0,0,0\n0,1,0\n1,0,1\n1,1,1\n") << method;
    }
}

TEST_F(SomtoolCluster, AutoTakesTheElbow) {
    // W(1..4) of 0, 1, 3, 7: 28.75, 42/9, 0.5, 0; gains 24.08, 4.17, 0.5;
    // against the next 5.8 and 8.3: three clusters.
    for (const char* method : {"kmeans", "ward"}) {
        const RunResult run = runSomtool(dir, {"cluster", "--k", "auto", "--method", method, "-o", "c.csv"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readFile(dir / "c.csv"), "row,col,cluster\n0,0,0\n0,1,0\n0,2,1\n0,3,2\n") << method;
        EXPECT_NE(run.err.find("k = 3"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" 28.75 "), std::string::npos) << run.err;
    }
}

TEST_F(SomtoolCluster, SameBytesOnAnyThreadCount) {
    // 48 x 48 nodes of 32 components from somtool init, 8 clusters: enough
    // work (nodes x k x components) for k-means to share its steps among
    // several threads.
    std::string data;
    for (int r = 0; r < 300; ++r) {
        data += "\n\n";
        for (int k = 0; k < 32; ++k) data += std::to_string((r * (k + 3) + k * k) % (11 + k)) + (k < 31 ? " " : "\n");
    }
    writeFile(dir / "param.dat", parameterText(32, 32, 1, 1000, 1, 200, 0));
    writeFile(dir / "d.dat", data);
    ASSERT_EQ(runSomtool(dir, {"init", "--rows", "48", "--cols", "48", "-o", "weight.final", "d.dat"}).status, 0);
    for (const char* method : {"kmeans", "ward"}) {
        std::string first;
        for (const char* threads : {"1", "3", "8"}) {
            const RunResult run = runSomtool(dir, {"cluster", "--k", "8", "--method", method},
                                             {std::string("OMP_NUM_THREADS=") + threads});
            ASSERT_EQ(run.status, 0) << run.err;
            if (first.empty()) first = run.out;
            EXPECT_EQ(run.out, first) << method << " on " << threads << " threads";
        }
        EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 48 * 48 + 1);
        EXPECT_NE(first.find("\n47,47,"), std::string::npos);
        EXPECT_NE(first.find(",7\n"), std::string::npos) << "eight clusters, 0 to 7";
    }
}

// A map's text with every weight written in full ("%.17g"), for weights that
// six decimals would lose.
std::string exactMapText(int rows, int columns, int dimension, const std::vector<double>& weights) {
    std::string text = std::to_string(rows) + " " + std::to_string(columns) + "\n";
    char number[32];
    for (int n = 0; n < rows * columns; ++n) {
        text += std::to_string(n / columns) + " " + std::to_string(n % columns) + "\n";
        for (int k = 0; k < dimension; ++k) {
            std::snprintf(number, sizeof number, "%.17g", weights[static_cast<std::size_t>(n * dimension + k)]);
            text += number;
            text += k + 1 < dimension ? " " : "\n";
        }
    }
    return text;
}

// The W(1..K) that --k auto reports, as long doubles (they may lie past the
// doubles' range).
std::vector<long double> reportedSums(const std::string& err) {
    std::vector<long double> sums;
    const std::size_t equals = err.find(") = ");
    if (equals == std::string::npos) return sums;
    const char* p = err.c_str() + equals + 4;
    char* end = nullptr;
    for (long double v = std::strtold(p, &end); end != p; v = std::strtold(p, &end)) {
        sums.push_back(v);
        p = end;
    }
    return sums;
}

// Weights at the edges of the doubles, a 4 x 4 map of two equal components:
// a checkerboard of -m and m, and columns of -m, 0, m, m. Every squared
// distance of the huge ones passes the largest double and every one of the
// tiny ones falls below the smallest. Worked by hand, in units of m^2: the
// checkerboard's W(1) = 16 x 2 x 1 = 32, W(2) = 0; the columns' W(1) about
// their mean m/4 is 2 x (4 x 1.25^2 + 4 x 0.25^2 + 8 x 0.75^2) = 22, W(2) of
// {-m, 0} and {m} is 2 x 8 x 0.5^2 = 4, W(3) = 0.
TEST_F(SomtoolCluster, HugeAndTinyWeightsGiveTheirClusters) {
    writeFile(dir / "param.dat", parameterText(2, 2, 1, 100, 1, 200, 0));
    const std::string checkerboard = "row,col,cluster\n0,0,0\n0,1,1\n0,2,0\n0,3,1\n1,0,1\n1,1,0\n1,2,1\n1,3,0\n"
                                     "2,0,0\n2,1,1\n2,2,0\n2,3,1\n3,0,1\n3,1,0\n3,2,1\n3,3,0\n";
    std::string bands = "row,col,cluster\n";
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            bands += std::to_string(i) + "," + std::to_string(j) + "," + std::to_string(std::min(j, 2)) + "\n";
    // Powers of two (and 1.5 times one), so that the means of equal weights
    // are exact and W(2) of the checkerboard is 0 to the bit.
    const double magnitudes[] = {std::ldexp(1.0, 500),  std::ldexp(1.0, 700),   std::ldexp(1.0, 1000),
                                 std::ldexp(1.0, 1023), std::ldexp(1.5, 1023),  std::ldexp(1.0, -520),
                                 std::ldexp(1.0, -700), std::ldexp(1.0, -1000), std::ldexp(1.0, -1070)};
    for (double m : magnitudes) {
        std::vector<double> board, columns;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                const double b = (i + j) % 2 == 0 ? m : -m, c = j == 0 ? -m : j == 1 ? 0.0 : m;
                board.insert(board.end(), {b, b});
                columns.insert(columns.end(), {c, c});
            }
        }
        writeFile(dir / "board.map", exactMapText(4, 4, 2, board));
        writeFile(dir / "columns.map", exactMapText(4, 4, 2, columns));
        const long double square = static_cast<long double>(m) * m;
        const struct {
            const char* map;
            const std::string& clusters;
            int k;
            std::vector<long double> sums;
        } maps[] = {{"board.map", checkerboard, 2, {32 * square, 0}},
                    {"columns.map", bands, 3, {22 * square, 4 * square, 0}}};
        for (const auto& c : maps) {
            for (const char* method : {"kmeans", "ward"}) {
                SCOPED_TRACE(std::string(c.map) + ", " + method + ", m = 2^" + std::to_string(std::log2(m)));
                const RunResult run = runSomtool(dir, {"cluster", "--k", "auto", "--method", method, "--map", c.map});
                ASSERT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.out, c.clusters);
                EXPECT_NE(run.err.find("k = " + std::to_string(c.k) + " "), std::string::npos) << run.err;
                const std::vector<long double> sums = reportedSums(run.err);
                ASSERT_EQ(sums.size(), 10u) << run.err;
                for (std::size_t k = 0; k < c.sums.size(); ++k)
                    EXPECT_LE(std::fabs(sums[k] - c.sums[k]), 1e-14L * c.sums[0]) << "W(" << k + 1 << "), " << run.err;
            }
        }
    }
}

// Ward's time grows with the square of the nodes: past the documented work
// (nodes x nodes x (DIMENSION + 3) = 1e10) the map is refused with the
// reason and the method that takes it.
TEST_F(SomtoolCluster, WardRefusesMapsPastItsWork) {
    writeFile(dir / "param.dat", parameterText(1, 1, 1, 100, 1, 60000, 0));
    // 50000 nodes: 2.5e9 x 4 = 1e10 exactly, taken; 50001 nodes pass it.
    std::vector<double> weights(50001);
    for (std::size_t n = 0; n < weights.size(); ++n) weights[n] = static_cast<double>(n % 7);
    writeFile(dir / "wide.map", mapText(1, 50001, 1, weights));
    const RunResult run = runSomtool(dir, {"cluster", "--k", "3", "--method", "ward", "--map", "wide.map"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "somtool: cluster --method ward: the map is too large for Ward's method, whose time grows "
                       "with the square of the nodes: 50001 nodes x 50001 x (DIMENSION 1 + 3) = 1.00004e+10 passes the "
                       "limit of 1e+10; --method kmeans clusters maps of any size\n");
    EXPECT_EQ(run.out, "");
    const RunResult kmeans = runSomtool(dir, {"cluster", "--k", "3", "--map", "wide.map"});
    EXPECT_EQ(kmeans.status, 0) << kmeans.err;
}

TEST_F(SomtoolCluster, Errors) {
    writeFile(dir / "nan.map", "1 2\n0 0\n1\n0 1\nnan\n");
    expectFailures(dir, {
        {{"cluster"}, "--k is required"},
        {{"cluster", "--k", "0"}, "--k: expected a whole number from 1"},
        {{"cluster", "--k", "5"}, "5 clusters of 4 nodes"},
        {{"cluster", "--k", "2", "--method", "single"}, "--method: expected one of kmeans, ward"},
        {{"cluster", "--k", "2", "--method", "ward", "--seed", "3"}, "--seed: only for --method kmeans"},
        {{"cluster", "--k", "2", "d.dat"}, "takes no data file"},
        {{"cluster", "--k", "1", "--map", "nan.map"}, "nan.map: weight 0 of node (0, 1) is not a finite number"},
    });
}

TEST_F(SomtoolCluster, ClustersFileIsCheckedAgainstTheMap) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "c.csv: the file is empty"},
        {"row,column,cluster\n", "c.csv:1: expected the header row,col,cluster"},
        {"row,col,cluster\n0,0,0\n0,1,0\n0,2,1\n", "c.csv: node (0, 3) is missing; the file names 3 of the 4 nodes"},
        {"row,col,cluster\n0,0,0\n0,1,0\n0,1,1\n0,3,1\n", "c.csv:4: node (0, 1) appears a second time"},
        {"row,col,cluster\n0,0,0\n1,1,0\n", "c.csv:3: node (1, 1) is not on the map of 1 x 4 nodes"},
        {"row,col,cluster\n0,0,x\n", "c.csv:2: expected three whole numbers row,col,cluster, found \"0,0,x\""},
        {"row,col,cluster\n0,0,-1\n", "c.csv:2: the cluster number -1 is not from 0"},
    };
    for (const auto& c : cases) {
        writeFile(dir / "c.csv", c.text);
        const RunResult run = runSomtool(dir, {"plot", "--kind", "umatrix", "--clusters", "c.csv", "-o", "u.png"});
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "u.png"));
    }
    // Lines in any order, CRLF line ends, no last line end and a byte order
    // mark (a spreadsheet's saving) are accepted.
    writeFile(dir / "c.csv", "row,col,cluster\r\n0,3,1\r\n0,0,0\r\n0,2,1\r\n0,1,0");
    const RunResult run = runSomtool(dir, {"plot", "--kind", "umatrix", "--clusters", "c.csv", "-o", "u.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string drawn = readFile(dir / "u.png");
    writeFile(dir / "c.csv", "\xEF\xBB\xBFrow,col,cluster\n0,3,1\n0,0,0\n0,2,1\n0,1,0\n");
    const RunResult marked = runSomtool(dir, {"plot", "--kind", "umatrix", "--clusters", "c.csv", "-o", "u.png"});
    EXPECT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(readFile(dir / "u.png"), drawn);
}

TEST(ClusterFile, TextAndBorders) {
    EXPECT_EQ(clusterFileText({0, 0, 1, 1, 0, 2}, 3), "row,col,cluster\n0,0,0\n0,1,0\n0,2,1\n1,0,1\n1,1,0\n1,2,2\n");
    // 0 0 1 / 1 0 2: right borders after (0,1), (1,0) and (1,1); lower
    // borders below (0,0) and (0,2).
    EXPECT_EQ(clusterBorders({0, 0, 1, 1, 0, 2}, 2, 3), (std::vector<unsigned char>{2, 1, 2, 1, 1, 0}));
}

}  // namespace
