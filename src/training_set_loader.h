// The training set of a run: the records of all its data files, loaded one
// file after another in command-line order by the record loader. Every
// program loads it so; the programs that train define its three variables.
#pragma once

#include <string>
#include <vector>

#include "data_files.h"

// The records of the data files `paths`, in order: file f holds counts[f]
// records, slots[f][r] the vector of record r. The winner counts are 32-bit,
// so more than 2147483647 records in all is an error.
struct LoadedRecords {
    std::vector<int> counts;
    std::vector<double**> slots;
};
LoadedRecords loadRecordFiles(const std::vector<std::string>& paths, const RecordLayout& layout);

// Raises the error for a training set that has passed 2147483647 records
// with the file at `path`, when `records` (all so far) is beyond that.
void checkTrainingSetSize(long long records, const std::string& path);

// Sets up the training set (numberOfFiles, numberOfData, input) from the data
// files `paths`, in order, under the run parameters.
void loadTrainingSet(const std::vector<std::string>& paths);
