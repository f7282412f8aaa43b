// somtrain.Map: a map of rows x columns nodes, each a weight vector of
// `dimension` components, held in a numpy array of the module's own and
// trained, measured, read and written by the trainer's library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "map_kind.h"
#include "maps/library_hold.h"

// A map copied out of the map store, to become a SomMap once the GIL is back.
struct StoredMap {
    MapGeometry shape;
    std::vector<double> weights;
};

// Records as a C-contiguous-by-row float64 view of `data` (rows of
// `dimension` components), copied only where numpy's layout cannot serve
// the library: another type, components not next to each other, or
// misaligned storage. Holds the array it points into.
struct RecordArray {
    pybind11::array_t<double> array;
    RecordRows rows;
};
RecordArray recordsOf(pybind11::object data, long long dimension, const char* what);

// The topology of a new map from the keywords topo= and toroidal=.
MapTopology topologyOf(const std::string& topo, bool toroidal, long long rows);

class SomMap {
public:
    // A map of zero weights.
    SomMap(long long rows, long long columns, long long dimension, const MapTopology& topology = {});

    static SomMap random(long long rows, long long columns, pybind11::object data, pybind11::object seed,
                         const std::string& topo, bool toroidal);
    static SomMap linear(long long rows, long long columns, pybind11::object data, const std::string& topo,
                         bool toroidal);
    static SomMap read(pybind11::object path, std::optional<long long> dimension);

    void write(pybind11::object path, std::optional<long long> dataInLine) const;

    // The weights, rows x columns x dimension, a view of the map's own storage.
    pybind11::array weights() const { return weights_; }
    int rows() const { return shape_.rows; }
    int columns() const { return shape_.columns; }
    int dimension() const { return shape_.dimension; }
    std::string topo() const { return std::string(gridName(shape_.topology.grid)); }
    bool toroidal() const { return shape_.topology.toroidal; }

    // The way of training, as the keywords of train() give it: None for one
    // not given (topo and toroidal: the map's own, which they must match).
    struct TrainingKeywords {
        std::optional<std::string> topo;
        std::optional<bool> toroidal;
        std::string neighbourhood = "box";
        pybind11::object radius;
        pybind11::object alpha;
    };
    void train(pybind11::object data, long long iterations, long long beta, std::optional<long long> threads,
               pybind11::object progress, const TrainingKeywords& kind);

    pybind11::array winners(pybind11::object data, bool coordinates) const;
    double quantizationError(pybind11::object data) const;
    // adjacency 8: the box around the winner; 4: its row and column alone.
    double topographicError(pybind11::object data, long long adjacency) const;
    pybind11::array umatrix() const;
    pybind11::array hits(pybind11::object data) const;
    pybind11::tuple predict(pybind11::object data, pybind11::object trainingData, pybind11::object labels) const;

    // The calls of the same names in MiniSom, on this map's winners and
    // measures.
    pybind11::tuple winner(pybind11::object record) const;
    pybind11::array distanceMap(pybind11::object scaling) const;
    pybind11::dict labelsMap(pybind11::object data, pybind11::object labels) const;
    pybind11::dict winMap(pybind11::object data, bool returnIndices) const;
    pybind11::array quantization(pybind11::object data) const;

    // Pickling and copying: the geometry and a copy of the weights, so a map
    // comes back with every weight's bytes.
    pybind11::tuple state() const;
    static SomMap fromState(const pybind11::tuple& state);
    SomMap copy() const;

    std::string representation() const;

    // A map of the weights copied out of the map store.
    static SomMap fromStored(StoredMap&& map);

private:
    SomMap(const MapGeometry& shape, pybind11::array_t<double> weights);
    // The winner of each record of `records`, a node number in row-major order.
    std::vector<int> winnerNodes(const RecordArray& records) const;
    explicit SomMap(const MapGeometry& shape);  // zero weights

    MapGeometry shape_;
    pybind11::array_t<double> weights_;
    double* data_ = nullptr;  // the first weight; the array stays C-contiguous
};


// A float64 array of that shape over `values`, which it keeps (no copy).
pybind11::array_t<double> arrayOwning(std::vector<double>&& values, std::vector<pybind11::ssize_t> shape);

// A path given as str, bytes or os.PathLike, as the library opens it;
// ValueError for one that holds a NUL character.
std::string pathOf(pybind11::handle path);

// An int argument of the library's range, or ValueError naming it.
int libraryInteger(long long value, const char* name, long long lowest);
