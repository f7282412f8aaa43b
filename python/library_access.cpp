/*
 * Guards the trainer's global state with one lock and copies weights and records into and out of
 * it. The globals hold one map at a time, so an operation keeps the lock from loading to saving,
 * or checks the turn count after retaking it.
 */
#include "library_access.h"

#include <omp.h>

#include <algorithm>

#include "data_files.h"
#include "map_store.h"
#include "parameters.h"

namespace {

std::mutex library;
unsigned long long turnsTaken = 0;  // guarded by `library`

}  // namespace

LibraryHold::LibraryHold() : lock_(library), turn_(++turnsTaken) {}

void LibraryHold::release() { lock_.unlock(); }

void LibraryHold::retake() {
    lock_.lock();
    // Compared before the count moves on: a hold with turn 5 that still finds 5 was alone, while 6
    // means another came between.
    const bool untouched = turnsTaken == turn_;
    turn_ = ++turnsTaken;
    untouchedBefore_ = untouched;
}

bool LibraryHold::stateIsOurs() const { return untouchedBefore_; }

ThreadCount::ThreadCount(int threads) : saved_(omp_get_max_threads()) {
    if (threads > 0) omp_set_num_threads(threads);
}

ThreadCount::~ThreadCount() { omp_set_num_threads(saved_); }

void loadMap(const MapShape& shape, const double* weights) {
    DIMENSION = shape.dimension;
    xSizeOfMap = shape.rows;
    ySizeOfMap = shape.columns;
    allocateMapStore();
    restoreMap(shape, weights);
}

void restoreMap(const MapShape& shape, const double* weights) {
    // A map without weights never reaches ww[0][0].
    if (shape.weightCount() > 0) std::copy(weights, weights + shape.weightCount(), ww[0][0]);
}

void saveMap(const MapShape& shape, double* weights) {
    if (shape.weightCount() > 0) std::copy(ww[0][0], ww[0][0] + shape.weightCount(), weights);
}

MapShape storedShape() { return MapShape{xSizeOfMap, ySizeOfMap, DIMENSION}; }

TrainingSetOf::TrainingSetOf(RecordRows& rows) : count_(static_cast<int>(rows.size())), slots_(rows.data()) {}

void TrainingSetOf::install() {
    numberOfFiles = 1;
    // The globals point into this object, so it must outlive their use.
    numberOfData = &count_;
    input = &slots_;
}

TrainingSetOf::~TrainingSetOf() {
    numberOfFiles = 0;
    numberOfData = nullptr;
    input = nullptr;
}
