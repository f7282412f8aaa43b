/*
 * Supplies what surrounds the clustering itself: weights brought into a workable range, partitions
 * renumbered and measured, and a number of clusters picked. The functions share no state.
 * withinClusterSum builds on clusterMeans, and its results for k = 1, 2, ... are the curve
 * clusterCountByElbow reads. Scaling rewrites the weights in place, so it belongs before any sum
 * that is to be compared.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "cluster_methods.h"
#include "map_access.h"

std::vector<int> numberByFirstNode(const std::vector<int>& clusters) {
    std::unordered_map<int, int> numbers;
    std::vector<int> renumbered;
    renumbered.reserve(clusters.size());
    for (int cluster : clusters) {
        // emplace leaves an existing entry alone and returns it, so a repeated cluster keeps its
        // first number: {7, 3, 7} becomes {0, 1, 0}.
        const auto found = numbers.emplace(cluster, static_cast<int>(numbers.size()));
        renumbered.push_back(found.first->second);
    }
    return renumbered;
}

int scaleForClustering(std::vector<double>& values, int count, int dimension) {
    double largest = 0.0;
    for (double v : values) largest = std::max(largest, std::fabs(v));
    // All weights zero: ilogb below would have no usable exponent to give.
    if (!(largest > 0.0)) return 0;
    // largest < 2^(exponent + 1): differences below 2^(exponent + 2), their
    // squares below 2^(2 exponent + 4), and a sum of count x dimension of
    // them below 2^(2 exponent + 4 + terms).
    const int exponent = std::ilogb(largest);
    // 100 nodes x 3 = 300 gives terms 9 (300 < 2^9) and highest 503, which bounds the sum by
    // 2^1019, inside the range of doubles.
    const int terms = std::ilogb(std::max(1.0, static_cast<double>(count) * static_cast<double>(dimension))) + 1;
    const int highest = (1016 - terms) / 2, lowest = -400;
    int shift = 0;
    if (exponent > highest) shift = highest - exponent;
    else if (exponent < lowest) shift = -exponent;
    if (shift != 0)
        for (double& v : values) v = std::ldexp(v, shift);
    return shift;
}

std::vector<double> clusterMeans(const NodeVectors& nodes, const std::vector<int>& clusters, int k) {
    const int d = nodes.dimension;
    std::vector<double> means(static_cast<std::size_t>(k) * d, 0.0);
    std::vector<int> sizes(static_cast<std::size_t>(k), 0);
    for (int m = 0; m < nodes.count; ++m) {
        const std::size_t c = static_cast<std::size_t>(clusters[static_cast<std::size_t>(m)]);
        ++sizes[c];
        for (int j = 0; j < d; ++j) means[c * d + j] += nodes.node(m)[j];
    }
    // An empty cluster is skipped, as 0 / 0 would turn its mean into NaN.
    for (std::size_t c = 0; c < static_cast<std::size_t>(k); ++c)
        if (sizes[c] > 0)
            for (int j = 0; j < d; ++j) means[c * d + j] /= static_cast<double>(sizes[c]);
    return means;
}

double withinClusterSum(const NodeVectors& nodes, const std::vector<int>& clusters) {
    int k = 0;
    for (int cluster : clusters) k = std::max(k, cluster + 1);
    const std::vector<double> means = clusterMeans(nodes, clusters, k);
    double sum = 0.0;
    for (int m = 0; m < nodes.count; ++m) {
        const std::size_t c = static_cast<std::size_t>(clusters[static_cast<std::size_t>(m)]);
        sum = sum + squaredDistanceBetween(nodes.node(m), means.data() + c * nodes.dimension, nodes.dimension);
    }
    return sum;
}

int clusterCountByElbow(const std::vector<double>& withinSums) {
    const int largest = static_cast<int>(withinSums.size());
    if (largest < 2 || !(withinSums[0] > 0.0)) return 1;
    if (largest == 2) return 2;
    // gain(k) = W(k - 1) - W(k): what the k-th cluster takes off the sum.
    auto gain = [&](int k) {
        return withinSums[static_cast<std::size_t>(k - 2)] - withinSums[static_cast<std::size_t>(k - 1)];
    };
    int best = 2;
    double bestRatio = -1.0;
    for (int k = 2; k < largest; ++k) {
        const double now = gain(k), next = gain(k + 1);
        // Keeps a zero or negative gain out of the division below.
        if (!(next > 0.0)) {
            if (now > 0.0) return k;  // nothing at all is gained past k
            continue;
        }
        // Sums 100, 40, 30, 25 have gains 60, 10, 5 and ratios 6 and 2, so k = 2 is chosen.
        const double ratio = now / next;
        if (ratio > bestRatio) {
            best = k;
            bestRatio = ratio;
        }
    }
    return best;
}
