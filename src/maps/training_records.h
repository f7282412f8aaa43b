// Records held in memory as the training set, for a face that trains on
// records of its own (the Python module's numpy rows) rather than on data
// files read by loadTrainingSet.
#pragma once

#include <vector>

// Records as the library takes them: a pointer to each record's first
// component, the components following it in memory.
using RecordRows = std::vector<double*>;

// The training set as one data file of these records: install() makes it
// so, and the training set is empty again once the object is gone. The rows
// must outlive the object.
class TrainingSetOf {
public:
    explicit TrainingSetOf(RecordRows& rows);
    void install();
    ~TrainingSetOf();
    TrainingSetOf(const TrainingSetOf&) = delete;
    TrainingSetOf& operator=(const TrainingSetOf&) = delete;

private:
    int count_ = 0;
    double** slots_ = nullptr;
};
