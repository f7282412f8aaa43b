// Access to the trainer's library, whose state is process-wide: the run
// parameters, the map store and the training set are global variables
// that every stage reads and writes. So the module lets one operation at a
// time use them: every call into the library holds the library lock, taken
// with the GIL released, and sets up all the state it uses after taking it.
// Python threads may call the module at the same time; their operations
// then run one after another, each on the whole machine.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "maps/run_settings.h"

// The lock of the library's process-wide state, with the number of the
// turn it gives: turns are counted, so that an operation that let the lock
// go for a while (to call Python) can tell whether another operation used
// the library meanwhile.
// The hold also sets the number of OpenMP threads of the calling thread for
// its lifetime (0: the runtime's default; always 1 in a process forked after
// the library ran, see prepareForFork) and puts it back afterwards.
class LibraryHold {
public:
    explicit LibraryHold(int threads = 0);
    ~LibraryHold();
    LibraryHold(const LibraryHold&) = delete;
    LibraryHold& operator=(const LibraryHold&) = delete;
    void release();
    void retake();
    // True when no other operation has held the lock since this one last took it.
    bool stateIsOurs() const;

private:
    std::unique_lock<std::mutex> lock_;
    unsigned long long turn_ = 0;
    bool untouchedBefore_ = true;
    int savedThreads_ = 0;
};

// Makes a process forked from this one start with a free lock, and run on
// one OpenMP thread once the library has been used before the fork.
void prepareForFork();

// A map held by the module: its geometry and its weights, node after node
// in row-major order, DIMENSION components each.
struct MapShape {
    int rows = 0;
    int columns = 0;
    int dimension = 0;
    long long nodes() const { return rows > 0 && columns > 0 ? static_cast<long long>(rows) * columns : 0; }
    std::size_t weightCount() const { return static_cast<std::size_t>(nodes()) * static_cast<std::size_t>(dimension); }
};

// The run settings of an operation on maps of `dimension` weights per node:
// a node's weights on one map-file line, maps of any size (memory is the
// limit), and nothing else (no records to read, no iterations).
RunSettings settingsForMaps(int dimension);

// Puts the run settings in place (their dimension the map's), builds the map
// store for the map's geometry and fills in its weights.
void loadMap(const RunSettings& settings, const MapShape& shape, const double* weights);

// Copies the weights into the map store, which holds that map's geometry.
void restoreMap(const MapShape& shape, const double* weights);

// Copies the weights of the map store out.
void saveMap(const MapShape& shape, double* weights);

// The shape of the map the store holds.
MapShape storedShape();

// Records as the library takes them: a pointer to each record's first
// component, the components following it in memory.
using RecordRows = std::vector<double*>;

// The training set as one data file of these records: install() makes it
// so, and the training set is empty again once the object is gone.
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
