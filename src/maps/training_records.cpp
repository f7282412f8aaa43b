/*
 * Points the process-wide training set at rows held in memory, and empties it on destruction.
 */
#include "maps/training_records.h"

#include "data_files.h"

TrainingSetOf::TrainingSetOf(RecordRows& rows) : count_(static_cast<int>(rows.size())), slots_(rows.data()) {}

void TrainingSetOf::install() {
    numberOfFiles = 1;
    // The global points into this object, so it must outlive the training's use.
    numberOfData = &count_;
    input = &slots_;
}

TrainingSetOf::~TrainingSetOf() {
    numberOfFiles = 0;
    numberOfData = nullptr;
    input = nullptr;
}
