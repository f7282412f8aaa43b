// The labels of the records: each record's second header line, where somtool
// convert --label puts the label cell. somtool's label pictures, quality and
// predict and the Python face's read_data read them here.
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
// order, as the loader reads records of `linesPerRecord` data lines. A file
// that is not a regular file (a pipe, read once already) gives none; one that
// changed since it was loaded gives the records it still holds.
void readRecordHeaders(const std::string& path, int count, int linesPerRecord,
                       const std::function<void(int record, const std::string& first, const std::string& second)>& take);

// The label of every record loaded from the data files `paths`, file f having
// given counts[f] records of `linesPerRecord` data lines: the second header
// line of the record, without its line end and surrounding blanks (empty
// where the line is, or where the file cannot be read again).
std::vector<std::string> recordLabelsOf(const std::vector<std::string>& paths, const std::vector<int>& counts,
                                        int linesPerRecord);

// The label of every record of the training set, in the order of
// collectRecords. `paths` are the data files the training set was loaded from.
std::vector<std::string> recordLabels(const std::vector<std::string>& paths);
