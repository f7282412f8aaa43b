#include "maps/library_hold.h"

#include <omp.h>
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <new>

#include "map_access.h"

namespace {

std::mutex library;
unsigned long long turnsTaken = 0;  // guarded by `library`

// GNU OpenMP's threads do not survive a fork, and a parallel loop of more
// than one thread in the child waits for them for ever. A child forked after
// the library has run (Python's multiprocessing does so by default on Linux) therefore works
// on one thread; the results are the same.
bool forkedAfterUse = false;

void startAfresh() {
    // The child has no other thread, so none holds the lock; whatever
    // operation the parent was in, the next one sets up all it uses.
    new (&library) std::mutex();
    if (turnsTaken > 0) forkedAfterUse = true;
}

}  // namespace

void prepareForFork() { pthread_atfork(nullptr, nullptr, startAfresh); }

LibraryHold::LibraryHold(int threads) : lock_(library), turn_(++turnsTaken), savedThreads_(omp_get_max_threads()) {
    if (forkedAfterUse) omp_set_num_threads(1);
    else if (threads > 0) omp_set_num_threads(threads);
    arithmetic_.emplace();
}

LibraryHold::~LibraryHold() { omp_set_num_threads(savedThreads_); }

void LibraryHold::release() {
    arithmetic_.reset();  // the caller's code runs in the arithmetic it chose
    lock_.unlock();
}

void LibraryHold::retake() {
    lock_.lock();
    arithmetic_.emplace();
    const bool untouched = turnsTaken == turn_;
    turn_ = ++turnsTaken;
    untouchedBefore_ = untouched;
}

bool LibraryHold::stateIsOurs() const { return untouchedBefore_; }

RunSettings settingsForMaps(int dimension) {
    RunSettings settings;
    settings.dimension = dimension;
    settings.dataInLine = std::max(dimension, 1);
    settings.maxMapSize = INT_MAX;
    return settings;
}

void loadMap(const RunSettings& settings, const MapGeometry& shape, const double* weights) {
    applyRunSettings(settings);
    createMap(shape.rows, shape.columns);
    useMapTopology(shape.topology);
    restoreMap(shape, weights);
}

void restoreMap(const MapGeometry& shape, const double* weights) {
    const std::size_t dimension = static_cast<std::size_t>(shape.dimension);
    for (long long n = 0; n < shape.nodes(); ++n)
        std::copy_n(weights + static_cast<std::size_t>(n) * dimension, dimension, writableNodeVector(n));
}

void saveMap(const MapGeometry& shape, double* weights) {
    const std::size_t dimension = static_cast<std::size_t>(shape.dimension);
    for (long long n = 0; n < shape.nodes(); ++n)
        std::copy_n(nodeVector(n), dimension, weights + static_cast<std::size_t>(n) * dimension);
}
