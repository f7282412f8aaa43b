// Access to the trainer's library for a face that calls it from another
// language (the Python module, the R package). The library's state is
// process-wide: the run parameters, the map store and the training set are
// global variables that every stage reads and writes. So a face lets one
// operation at a time use them: every call into the library holds the
// library lock (the Python module takes it with the GIL released) and sets
// up all the state it uses after taking it. Threads of the caller may call
// at the same time; their operations then run one after another, each on
// the whole machine.
#pragma once

#include <mutex>
#include <optional>

#include "defined_arithmetic.h"
#include "map_access.h"
#include "maps/run_settings.h"
#include "maps/training_records.h"

// The lock of the library's process-wide state, with the number of the
// turn it gives: turns are counted, so that an operation that let the lock
// go for a while (to call back into its caller) can tell whether another
// operation used the library meanwhile.
// The hold also sets the number of OpenMP threads of the calling thread for
// its lifetime (0: the runtime's default; always 1 in a process forked after
// the library ran, see prepareForFork) and puts it back afterwards, and
// holds the defined arithmetic on the calling thread while the lock is held
// (the caller's thread may carry flush-to-zero from a module it loaded).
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
    std::optional<DefinedArithmetic> arithmetic_;
    unsigned long long turn_ = 0;
    bool untouchedBefore_ = true;
    int savedThreads_ = 0;
};

// Makes a process forked from this one start with a free lock, and run on
// one OpenMP thread once the library has been used before the fork.
void prepareForFork();

// The run settings of an operation on maps of `dimension` weights per node:
// a node's weights on one map-file line, maps of any size (memory is the
// limit), and nothing else (no records to read, no iterations).
RunSettings settingsForMaps(int dimension);

// A map held by the module is its geometry (MapGeometry) and its weights,
// node after node in row-major order, `dimension` components each; the
// three calls below move it into the map store and out.

// Puts the run settings in place (their dimension the map's), builds the map
// store for the map's geometry and topology and fills in its weights.
void loadMap(const RunSettings& settings, const MapGeometry& shape, const double* weights);

// Copies the weights into the map store, which holds that map's geometry.
void restoreMap(const MapGeometry& shape, const double* weights);

// Copies the weights of the map store out.
void saveMap(const MapGeometry& shape, double* weights);
