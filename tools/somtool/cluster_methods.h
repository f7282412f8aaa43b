// Clusters of the map's nodes, formed from their weight vectors alone. Each
// method is a free function over the nodes' vectors (row-major nodes,
// `dimension` doubles each) and gives every node a cluster number from 0 to
// k - 1, numbered by the first node of each cluster in row-major order, so
// that two methods (or two seeds) that find the same partition write the same
// numbers.
//
// Every sum runs in a fixed order (components upward, nodes in row-major
// order) and every tie goes to the lower number, so a result is the same to
// the byte on every machine and thread count.
#pragma once

#include <cstdint>
#include <vector>

#include "maps/progress_report.h"

struct NodeVectors {
    const double* values = nullptr;  // count x dimension, row-major nodes
    int count = 0;
    int dimension = 0;
    const double* node(int n) const { return values + static_cast<std::size_t>(n) * dimension; }
};

// k-means: k-means++ starts drawn from the seeded generator of random_source.h,
// then Lloyd steps (each node to its nearest centre, each centre to the mean
// of its nodes) until no node changes cluster. A cluster left empty takes the
// node farthest from its centre. Of `restarts` runs the one with the smallest
// within-cluster sum is kept (the first on a tie). 1 <= k <= count.
std::vector<int> kmeansClusters(const NodeVectors& nodes, int k, std::uint64_t seed, int restarts);

// Takes the weights (count x dimension values) times a power of two 2^shift
// where their squared distances, summed over all nodes, could leave the range
// of normal doubles: above about 2^1016 / (count x dimension) for weights of
// either sign near the largest double, below 2^-400 for tiny ones. Every
// method finds the same clusters on weights so scaled (a power of two changes
// no distance's order, and no bit but the exponent short of subnormal
// weights); their within-cluster sums are those of the map times 2^(2 shift).
// Returns shift: 0, the weights untouched, for every map of ordinary weights.
int scaleForClustering(std::vector<double>& values, int count, int dimension);

// Ward's method takes time count^2 x (dimension + 3) (the nearest-neighbour
// chain evaluates some count^2 merge costs); maps whose work passes
// wardLargestWork, some ten seconds here, are refused by the cluster command.
constexpr double wardLargestWork = 1e10;
double wardWork(int count, int dimension);

// Ward's agglomerative clustering: starting from one cluster per node, the two
// clusters whose merging raises the within-cluster sum least are merged, until
// one is left. Built by the nearest-neighbour chain (exact for Ward's
// criterion, time count^2 x dimension, memory count x dimension). `progress`
// hears of the merges made (count - 1 of them).
class WardTree {
public:
    explicit WardTree(const NodeVectors& nodes, const ProgressReport& progress = {});
    // The clusters after all but the last k - 1 merges. 1 <= k <= count.
    std::vector<int> cut(int k) const;

private:
    struct Merge {
        double cost;
        int a, b;  // the clusters merged, each named by one of its nodes
    };
    int count_;
    std::vector<Merge> merges_;  // in increasing cost, children before parents
};

// Renumbers a partition by the first node of each cluster in row-major order.
std::vector<int> numberByFirstNode(const std::vector<int>& clusters);

// The mean of each cluster 0..k-1 (k x dimension values), each summed over its
// nodes in row-major order; 0 for a cluster without a node.
std::vector<double> clusterMeans(const NodeVectors& nodes, const std::vector<int>& clusters, int k);

// The within-cluster sum: over the nodes, the squared distance from each node
// to the mean of its cluster.
double withinClusterSum(const NodeVectors& nodes, const std::vector<int>& clusters);

// The number of clusters that --k auto takes from W(1), W(2), ... W(K) (the
// within-cluster sums for k = 1..K, index 0 holding W(1)), at the elbow of the
// curve: with gain(k) = W(k - 1) - W(k), the k from 2 to K - 1 whose gain is
// largest against the next one, gain(k) / gain(k + 1); the smallest such k on
// a tie, and the first k after which nothing is gained (gain(k + 1) = 0) when
// there is one. 1 when K is 1 or W(1) = 0 (all nodes alike); 2 when K is 2.
int clusterCountByElbow(const std::vector<double>& withinSums);
