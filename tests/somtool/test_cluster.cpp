// somtool cluster: k-means and Ward against partitions and sums worked out by
// hand, the elbow rule of --k auto, the clusters file and the command.
#include <gtest/gtest.h>

#include <algorithm>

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
    // Lines in any order, CRLF line ends and no last line end are accepted.
    writeFile(dir / "c.csv", "row,col,cluster\r\n0,3,1\r\n0,0,0\r\n0,2,1\r\n0,1,0");
    const RunResult run = runSomtool(dir, {"plot", "--kind", "umatrix", "--clusters", "c.csv", "-o", "u.png"});
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST(ClusterFile, TextAndBorders) {
    EXPECT_EQ(clusterFileText({0, 0, 1, 1, 0, 2}, 3), "row,col,cluster\n0,0,0\n0,1,0\n0,2,1\n1,0,1\n1,1,0\n1,2,2\n");
    // 0 0 1 / 1 0 2: right borders after (0,1), (1,0) and (1,1); lower
    // borders below (0,0) and (0,2).
    EXPECT_EQ(clusterBorders({0, 0, 1, 1, 0, 2}, 2, 3), (std::vector<unsigned char>{2, 1, 2, 1, 1, 0}));
}

}  // namespace
