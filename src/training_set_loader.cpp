/*
 * Loads the data files in the order given, keeps their total within a 32-bit count, and publishes
 * counts and record pointers in the global variables that training reads.
 */
#include "training_set_loader.h"

#include <algorithm>

#include "run_error.h"

void checkTrainingSetSize(long long records, const std::string& path) {
    if (records > 2147483647LL) raiseError(ErrorKind::input, path + ": the training set exceeds 2147483647 records");
}

LoadedRecords loadRecordFiles(const std::vector<std::string>& paths, const RecordLayout& layout) {
    LoadedRecords loaded;
    loaded.counts.assign(paths.size(), 0);
    loaded.slots.assign(paths.size(), nullptr);
    long long total = 0;
    for (std::size_t f = 0; f < paths.size(); ++f) {
        loaded.counts[f] = loadDataFile(paths[f].c_str(), loaded.slots[f], layout);
        total += loaded.counts[f];
        // Checked after each file, so the error names the one that crossed the limit.
        checkTrainingSetSize(total, paths[f]);
    }
    return loaded;
}

void loadTrainingSet(const std::vector<std::string>& paths) {
    // Loading finishes before any global is set. Only pointers are copied below; the records stay
    // where they were loaded.
    const LoadedRecords loaded = loadRecordFiles(paths, recordLayout());
    numberOfFiles = static_cast<int>(paths.size());
    numberOfData = new int[paths.size()]();
    input = new double**[paths.size()]();
    std::copy(loaded.counts.begin(), loaded.counts.end(), numberOfData);
    std::copy(loaded.slots.begin(), loaded.slots.end(), input);
}
