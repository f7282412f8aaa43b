#include <algorithm>
#include <numeric>

#include "cluster_methods.h"
#include "map_access.h"

namespace {

// Ward's cost of merging clusters of sizes na and nb with means a and b: the
// rise of the within-cluster sum, na nb / (na + nb) |a - b|^2.
double mergeCost(const double* a, double na, const double* b, double nb, int dimension) {
    return na * nb / (na + nb) * squaredDistanceBetween(a, b, dimension);
}

int findRoot(std::vector<int>& parent, int x) {
    while (parent[static_cast<std::size_t>(x)] != x) {
        parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
        x = parent[static_cast<std::size_t>(x)];
    }
    return x;
}

}  // namespace

double wardWork(int count, int dimension) {
    return static_cast<double>(count) * static_cast<double>(count) * (static_cast<double>(dimension) + 3);
}

WardTree::WardTree(const NodeVectors& nodes, const ProgressReport& progress) : count_(nodes.count) {
    const int n = nodes.count, d = nodes.dimension;
    // Cluster c is named by its lowest node; its mean and size live there.
    std::vector<double> means(nodes.values, nodes.values + static_cast<std::size_t>(n) * d);
    std::vector<double> sizes(static_cast<std::size_t>(n), 1.0);
    std::vector<int> active(static_cast<std::size_t>(n));
    std::iota(active.begin(), active.end(), 0);
    auto mean = [&](int c) { return means.data() + static_cast<std::size_t>(c) * d; };
    auto cost = [&](int a, int b) {
        return mergeCost(mean(a), sizes[static_cast<std::size_t>(a)], mean(b), sizes[static_cast<std::size_t>(b)], d);
    };

    // The nearest-neighbour chain: follow nearest neighbours from a cluster
    // until two clusters are each other's nearest, merge them, go on from
    // the rest of the chain. Ward's criterion is reducible, so the merges
    // found are those of the greedy order, only found in another order.
    std::vector<int> chain;
    while (active.size() > 1) {
        if (chain.empty()) chain.push_back(active.front());
        const int a = chain.back();
        const int previous = chain.size() >= 2 ? chain[chain.size() - 2] : -1;
        int nearest = -1;
        double nearestCost = 0.0;
        for (int c : active) {
            if (c == a) continue;
            const double value = cost(a, c);
            if (nearest < 0 || value < nearestCost) {
                nearest = c;
                nearestCost = value;
            }
        }
        // On a tie the chain's previous cluster wins, which ends the chain.
        if (previous >= 0 && !(cost(a, previous) > nearestCost)) {
            nearest = previous;
            nearestCost = cost(a, previous);
        }
        if (nearest != previous) {
            chain.push_back(nearest);
            continue;
        }
        chain.pop_back();
        chain.pop_back();
        const int kept = std::min(a, nearest), gone = std::max(a, nearest);
        merges_.push_back({nearestCost, kept, gone});
        const double nk = sizes[static_cast<std::size_t>(kept)], ng = sizes[static_cast<std::size_t>(gone)];
        for (int j = 0; j < d; ++j)
            mean(kept)[j] = (mean(kept)[j] * nk + mean(gone)[j] * ng) / (nk + ng);
        sizes[static_cast<std::size_t>(kept)] = nk + ng;
        active.erase(std::find(active.begin(), active.end(), gone));
        if (progress) progress(static_cast<long long>(merges_.size()));
    }
    // Children are found before their parents and cost no more, so a stable
    // sort by cost keeps every child before its parent.
    std::stable_sort(merges_.begin(), merges_.end(), [](const Merge& x, const Merge& y) { return x.cost < y.cost; });
}

std::vector<int> WardTree::cut(int k) const {
    std::vector<int> parent(static_cast<std::size_t>(count_));
    std::iota(parent.begin(), parent.end(), 0);
    const int merges = count_ - k;
    for (int m = 0; m < merges; ++m) {
        const int a = findRoot(parent, merges_[static_cast<std::size_t>(m)].a);
        const int b = findRoot(parent, merges_[static_cast<std::size_t>(m)].b);
        parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
    std::vector<int> clusters(static_cast<std::size_t>(count_));
    for (int n = 0; n < count_; ++n) clusters[static_cast<std::size_t>(n)] = findRoot(parent, n);
    return numberByFirstNode(clusters);
}
