#include "maps/node_labels.h"

#include <cstddef>
#include <map>

NodeLabels tallyNodeLabels(const std::vector<int>& winners, const std::vector<std::string>& labels, long long nodes) {
    NodeLabels tally;
    std::map<std::string, int> index;
    std::vector<int> category(labels.size(), -1);
    for (std::size_t r = 0; r < labels.size(); ++r) {
        if (labels[r].empty()) continue;
        const auto found = index.emplace(labels[r], static_cast<int>(tally.names.size()));
        if (found.second) tally.names.push_back(labels[r]);
        category[r] = found.first->second;
        ++tally.labelled;
    }
    // counts[node][label]: kept per node as a small map, the labels being few
    // on most nodes.
    std::vector<std::map<int, long long>> counts(static_cast<std::size_t>(nodes));
    for (std::size_t r = 0; r < labels.size(); ++r)
        if (category[r] >= 0) ++counts[static_cast<std::size_t>(winners[r])][category[r]];
    tally.majority.assign(static_cast<std::size_t>(nodes), -1);
    for (std::size_t n = 0; n < counts.size(); ++n) {
        long long best = 0;
        for (const auto& [label, count] : counts[n]) {
            // The map runs through the labels in order of first appearance.
            if (count > best) {
                best = count;
                tally.majority[n] = label;
            }
        }
        tally.agreeing += best;
    }
    return tally;
}
