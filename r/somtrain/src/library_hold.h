// Access to the trainer's library from R. The library keeps its state in
// process-wide variables (run parameters, map store, training set), so every
// call holds the library for its whole length and sets up all the state it
// uses after taking it. R calls in on one thread; the lock keeps it so should
// a package run R code on another.
#pragma once

#include <Rcpp.h>

#include <mutex>
#include <optional>
#include <vector>

#include "defined_arithmetic.h"
#include "map_access.h"
#include "maps/run_settings.h"

// Holds the library lock, the defined arithmetic on the calling thread (R may
// have left another rounding or flush-to-zero state) and, for its lifetime,
// `threads` OpenMP threads (0: the runtime's default).
class LibraryHold {
public:
    explicit LibraryHold(int threads = 0);
    ~LibraryHold();
    LibraryHold(const LibraryHold&) = delete;
    LibraryHold& operator=(const LibraryHold&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
    std::optional<DefinedArithmetic> arithmetic_;
    int savedThreads_ = 0;
};

// The run settings of an operation on maps of `dimension` weights per node: a
// node's weights on one map-file line, maps of any size, no records to read.
RunSettings settingsForMaps(int dimension);

// A map as R holds it: `codes`, one row per node in row-major node order
// (node n is map row n / cols, column n % cols), one column per component.
void loadMap(const RunSettings& settings, int rows, int cols, const Rcpp::NumericMatrix& codes);
void restoreMap(const Rcpp::NumericMatrix& codes);
Rcpp::NumericMatrix savedMap();

// Records as the library takes them: a pointer to each record's components,
// next to each other in memory. R's matrices are by column, so the records
// are copied out of `data` (records x components) into `storage`.
std::vector<double*> recordRows(const Rcpp::NumericMatrix& data, std::vector<double>& storage);

// Runs `work`, turning the library's failures into R errors with the
// library's message.
template <typename Work>
decltype(auto) callLibrary(Work&& work) {
    try {
        return work();
    } catch (const Rcpp::internal::InterruptedException&) {
        throw;
    } catch (const Rcpp::exception&) {
        throw;
    } catch (const std::bad_alloc&) {
        Rcpp::stop("out of memory");
    } catch (const std::exception& error) {
        Rcpp::stop(error.what());
    }
}
