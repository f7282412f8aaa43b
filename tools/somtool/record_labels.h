// The labels of the records: each record's second header line, where somtool
// convert --label puts the label cell, and what the labels say about a map.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The label that a record's second header line holds: the line without its
// line end and surrounding blanks.
std::string labelOf(const std::string& line);

// Calls `take` with the number and the two header lines (without their line
// ends) of each of the first `count` records of the data file at `path`, in
// order, as the loader reads the records under the run parameters. A file
// that is not a regular file (a pipe, read once already) gives none; one that
// changed since it was loaded gives the records it still holds.
void readRecordHeaders(const std::string& path, int count,
                       const std::function<void(int record, const std::string& first, const std::string& second)>& take);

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
