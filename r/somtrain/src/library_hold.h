// Access to the trainer's library from R: every call holds the library
// (LibraryHold of the maps face) for its whole length and sets up all the
// state it uses after taking it. R calls in on one thread; the lock keeps it
// so should a package run R code on another. Here: R's matrices in and out
// of the map store and the records, and R errors for the library's.
#pragma once

#include <Rcpp.h>

#include <vector>

#include "map_access.h"
#include "map_kind.h"
#include "maps/library_hold.h"
#include "maps/run_settings.h"

// A map as R holds it: `codes`, one row per node in row-major node order
// (node n is map row n / cols, column n % cols), one column per component,
// on the grid of `topology`.
void loadMap(const RunSettings& settings, int rows, int cols, const Rcpp::NumericMatrix& codes,
             const MapTopology& topology);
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
