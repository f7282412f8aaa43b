// The share of the training set that one process holds.
//
// The data files, taken one after another in command-line order, are split
// into equal byte ranges, one per process in rank order. A process holds the
// records whose first header line begins in its range, so the shares are
// contiguous runs of the records in their global order (files in
// command-line order, records in file order) and every record has exactly one
// owner. A process with a range inside one record holds none.
//
// Each file is read as the record loader reads it on one process: at most
// MaxNumberOfData records, components that no number reaches are 0.0, and an
// unfinished record at the end of the file is an error unless all its lines
// are blank. A first pass counts the line ends of every range; from the
// counts every process knows the number of lines, and so the records, of each
// file, and then parses only its own lines with the record loader.
#pragma once

#include <string>
#include <vector>

#include "stage_failure.h"

// Loads this process's share of the records of `paths` into the training set
// (numberOfFiles, numberOfData, input: only this process's records) and
// returns them in global order. Every process calls it; a failure is noted in
// `failure` at its place in the order of the files (the caller settles it).
std::vector<const double*> loadRecordShare(const std::vector<std::string>& paths, StageFailure& failure);
