#include "library_access.h"

#include <omp.h>

#include <algorithm>

#include "data_files.h"
#include "map_access.h"
#include "parameters.h"

namespace {

std::mutex library;
unsigned long long turnsTaken = 0;  // guarded by `library`

}  // namespace

LibraryHold::LibraryHold() : lock_(library), turn_(++turnsTaken) {}

void LibraryHold::release() { lock_.unlock(); }

void LibraryHold::retake() {
    lock_.lock();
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
    createMap(shape.rows, shape.columns);
    restoreMap(shape, weights);
}

void restoreMap(const MapShape& shape, const double* weights) {
    const std::size_t dimension = static_cast<std::size_t>(shape.dimension);
    for (long long n = 0; n < shape.nodes(); ++n)
        std::copy_n(weights + static_cast<std::size_t>(n) * dimension, dimension, writableNodeVector(n));
}

void saveMap(const MapShape& shape, double* weights) {
    const std::size_t dimension = static_cast<std::size_t>(shape.dimension);
    for (long long n = 0; n < shape.nodes(); ++n)
        std::copy_n(nodeVector(n), dimension, weights + static_cast<std::size_t>(n) * dimension);
}

MapShape storedShape() {
    const MapGeometry geometry = mapGeometry();
    return MapShape{geometry.rows, geometry.columns, geometry.dimension};
}

TrainingSetOf::TrainingSetOf(RecordRows& rows) : count_(static_cast<int>(rows.size())), slots_(rows.data()) {}

void TrainingSetOf::install() {
    numberOfFiles = 1;
    numberOfData = &count_;
    input = &slots_;
}

TrainingSetOf::~TrainingSetOf() {
    numberOfFiles = 0;
    numberOfData = nullptr;
    input = nullptr;
}
