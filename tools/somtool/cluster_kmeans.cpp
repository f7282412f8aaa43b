#include <limits>

#include "cluster_methods.h"
#include "map_access.h"
#include "maps/random_source.h"
#include "work_split.h"

namespace {

constexpr int maximumSteps = 300;

// The interchangeable steps of one k-means run.

// k-means++: the first centre a uniformly drawn node, each further one a node
// drawn with probability proportional to its squared distance from the
// nearest centre chosen so far.
std::vector<double> plusPlusStart(const NodeVectors& nodes, int k, Xoshiro256StarStar& random) {
    const int n = nodes.count, d = nodes.dimension;
    std::vector<double> centres;
    std::vector<double> nearest(static_cast<std::size_t>(n), std::numeric_limits<double>::infinity());
    std::vector<char> chosen(static_cast<std::size_t>(n), 0);
    auto take = [&](int node) {
        chosen[static_cast<std::size_t>(node)] = 1;
        centres.insert(centres.end(), nodes.node(node), nodes.node(node) + d);
        for (int m = 0; m < n; ++m) {
            const double distance = squaredDistanceBetween(nodes.node(m), nodes.node(node), d);
            if (distance < nearest[static_cast<std::size_t>(m)]) nearest[static_cast<std::size_t>(m)] = distance;
        }
    };
    take(static_cast<int>(random.nextUnit() * n));
    for (int c = 1; c < k; ++c) {
        double total = 0.0;
        for (int m = 0; m < n; ++m) total = total + nearest[static_cast<std::size_t>(m)];
        const double target = random.nextUnit() * total;
        int pick = -1;
        if (total > 0.0) {
            double running = 0.0;
            for (int m = 0; m < n && pick < 0; ++m) {
                running = running + nearest[static_cast<std::size_t>(m)];
                if (nearest[static_cast<std::size_t>(m)] > 0.0 && running > target) pick = m;
            }
            // Rounding can leave the running sum at or below the target at
            // the end: the last node with a distance then.
            for (int m = n - 1; m >= 0 && pick < 0; --m)
                if (nearest[static_cast<std::size_t>(m)] > 0.0) pick = m;
        }
        // Every node lies on a centre already: the first node not taken.
        for (int m = 0; m < n && pick < 0; ++m)
            if (!chosen[static_cast<std::size_t>(m)]) pick = m;
        take(pick);
    }
    return centres;
}

// Each node to its nearest centre (the lower number on a tie). Returns
// whether any node changed cluster.
bool assignStep(const NodeVectors& nodes, const std::vector<double>& centres, int k, std::vector<int>& clusters) {
    const int n = nodes.count, d = nodes.dimension;
    bool changed = false;
    // The team where the work pays for it (each node's choice is its own, so
    // the result is the same on any number of threads).
#pragma omp parallel for schedule(static) reduction(|| : changed) if (teamPays(static_cast<double>(n) * k * d, 1 << 18))
    for (int m = 0; m < n; ++m) {
        int best = 0;
        double bestDistance = squaredDistanceBetween(nodes.node(m), centres.data(), d);
        for (int c = 1; c < k; ++c) {
            const double distance =
                squaredDistanceBetween(nodes.node(m), centres.data() + static_cast<std::size_t>(c) * d, d);
            if (distance < bestDistance) {
                best = c;
                bestDistance = distance;
            }
        }
        if (clusters[static_cast<std::size_t>(m)] != best) {
            clusters[static_cast<std::size_t>(m)] = best;
            changed = true;
        }
    }
    return changed;
}

// A cluster that lost all its nodes takes the node farthest from its own
// centre (the first such node), one empty cluster after another.
bool refillEmptyClusters(const NodeVectors& nodes, const std::vector<double>& centres, int k,
                         std::vector<int>& clusters) {
    const int n = nodes.count, d = nodes.dimension;
    bool refilled = false;
    for (int c = 0; c < k; ++c) {
        std::vector<int> sizes(static_cast<std::size_t>(k), 0);
        for (int cluster : clusters) ++sizes[static_cast<std::size_t>(cluster)];
        if (sizes[static_cast<std::size_t>(c)] > 0) continue;
        int farthest = -1;
        double farthestDistance = -1.0;
        for (int m = 0; m < n; ++m) {
            const int own = clusters[static_cast<std::size_t>(m)];
            if (sizes[static_cast<std::size_t>(own)] < 2) continue;
            const double distance =
                squaredDistanceBetween(nodes.node(m), centres.data() + static_cast<std::size_t>(own) * d, d);
            if (distance > farthestDistance) {
                farthest = m;
                farthestDistance = distance;
            }
        }
        clusters[static_cast<std::size_t>(farthest)] = c;
        refilled = true;
    }
    return refilled;
}

std::vector<int> oneRun(const NodeVectors& nodes, int k, Xoshiro256StarStar& random) {
    std::vector<double> centres = plusPlusStart(nodes, k, random);
    std::vector<int> clusters(static_cast<std::size_t>(nodes.count), -1);
    // Lloyd's steps never raise the within-cluster sum, so they end, but on
    // data without clear clusters only after many tiny moves: the run stops
    // after maximumSteps all the same.
    for (int step = 0; step < maximumSteps; ++step) {
        bool changed = assignStep(nodes, centres, k, clusters);
        changed = refillEmptyClusters(nodes, centres, k, clusters) || changed;
        if (!changed) break;
        centres = clusterMeans(nodes, clusters, k);
    }
    return clusters;
}

}  // namespace

std::vector<int> kmeansClusters(const NodeVectors& nodes, int k, std::uint64_t seed, int restarts) {
    Xoshiro256StarStar random(seed);
    std::vector<int> best;
    double bestSum = 0.0;
    for (int run = 0; run < restarts; ++run) {
        std::vector<int> clusters = oneRun(nodes, k, random);
        const double sum = withinClusterSum(nodes, clusters);
        if (best.empty() || sum < bestSum) {
            best = std::move(clusters);
            bestSum = sum;
        }
    }
    return numberByFirstNode(best);
}
