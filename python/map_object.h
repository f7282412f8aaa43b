// somtrain.Map: a map of rows x columns nodes, each a weight vector of
// `dimension` components, held in a numpy array of the module's own and
// trained, measured, read and written by the trainer's library.
#pragma once

#include <cstdint>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "library_access.h"

class SomMap {
public:
    // A map of zero weights.
    SomMap(long long rows, long long columns, long long dimension);

    static SomMap random(long long rows, long long columns, pybind11::handle data, pybind11::handle seed);
    static SomMap linear(long long rows, long long columns, pybind11::handle data);
    static SomMap read(pybind11::handle path, pybind11::object dimension);

    void write(pybind11::handle path, pybind11::object dataInLine) const;

    // The weights, rows x columns x dimension, a view of the map's own storage.
    pybind11::array weights() const { return weights_; }
    int rows() const { return shape_.rows; }
    int columns() const { return shape_.columns; }
    int dimension() const { return shape_.dimension; }

    void train(pybind11::handle data, long long iterations, long long beta, pybind11::object threads,
               pybind11::object progress);

    pybind11::array winners(pybind11::handle data, bool coordinates) const;
    double quantizationError(pybind11::handle data) const;
    double topographicError(pybind11::handle data) const;
    pybind11::array umatrix() const;
    pybind11::array hits(pybind11::handle data) const;

    std::string representation() const;

private:
    // A map that takes over the weights the map store holds.
    static SomMap fromStore();
    SomMap(const MapShape& shape, pybind11::array_t<double> weights);
    explicit SomMap(const MapShape& shape);  // zero weights

    MapShape shape_;
    pybind11::array_t<double> weights_;
    double* data_ = nullptr;  // the first weight; the array stays C-contiguous
};

// Records as a C-contiguous-by-row float64 view of `data` (rows of
// `dimension` components), copied only where numpy's layout cannot serve
// the library: another type, components not next to each other, or
// misaligned storage. Holds the array it points into.
struct RecordArray {
    pybind11::array_t<double> array;
    RecordRows rows;
};
RecordArray recordsOf(pybind11::handle data, long long dimension, const char* what);

// A path given as str, bytes or os.PathLike, as the library opens it.
std::string pathOf(pybind11::handle path);

// An int argument of the library's range, or ValueError naming it.
int libraryInteger(long long value, const char* name, long long lowest);
