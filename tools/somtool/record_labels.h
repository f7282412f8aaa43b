// The labels of the records: each record's second header line, where somtool
// convert --label puts the label cell, and what the labels say about a map.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "maps/node_labels.h"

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
