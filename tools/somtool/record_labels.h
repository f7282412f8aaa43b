// The labels of the records: each record's second header line, where somtool
// convert --label puts the label cell, and what the labels say about a map.
#pragma once

#include <string>
#include <vector>

// The label of every record of the training set, in the order of
// collectRecords: the second header line of the record in its data file,
// without its line end and surrounding blanks (empty where the line is).
// `paths` are the data files the training set was loaded from.
std::vector<std::string> recordLabels(const std::vector<std::string>& paths);

// How the labels of the records fall on the nodes that win them.
struct NodeLabels {
    std::vector<std::string> names;  // the distinct labels, in the order they first appear
    std::vector<int> majority;       // per node: its majority label (an index into names), -1 for none
    long long labelled = 0;          // records with a label
    long long agreeing = 0;          // of them, records whose label is their winner's majority label
};

// Records with an empty label count for nothing. Among labels of equal count
// at a node, the one that appears first in the data is its majority.
NodeLabels tallyNodeLabels(const std::vector<int>& winners, const std::vector<std::string>& labels, long long nodes);

// The share of labelled records whose label is their winner's majority label.
inline double labelPurity(const NodeLabels& tally) {
    return static_cast<double>(tally.agreeing) / static_cast<double>(tally.labelled);
}
