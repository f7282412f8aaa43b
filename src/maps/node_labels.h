// How the labels of records fall on the nodes that win them: each node's
// majority label, as somtool's label purity, labels picture and predict and
// the Python face's predict count it.
#pragma once

#include <string>
#include <vector>

struct NodeLabels {
    std::vector<std::string> names;  // the distinct labels, in the order they first appear
    std::vector<int> majority;       // per node: its majority label (an index into names), -1 for none
    long long labelled = 0;          // records with a label
    long long agreeing = 0;          // of them, records whose label is their winner's majority label
};

// Records with an empty label count for nothing. Among labels of equal count
// at a node, the one that appears first in the records is its majority.
NodeLabels tallyNodeLabels(const std::vector<int>& winners, const std::vector<std::string>& labels, long long nodes);

// The share of labelled records whose label is their winner's majority label.
inline double labelPurity(const NodeLabels& tally) {
    return static_cast<double>(tally.agreeing) / static_cast<double>(tally.labelled);
}
