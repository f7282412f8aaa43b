// The map in the store as the programs around the trainer see it (somtool,
// the Python face): its geometry, the vector of a node, the plane of one
// component, and each record's winner and runner-up by the trainer's own
// search. They read and build maps through these calls rather than through
// the store's arrays, so the store's layout stays the trainer's business.
#pragma once

#include <cstddef>
#include <vector>

#include "map_kind.h"

// Rows and columns of the map in the store, and DIMENSION weights per node.
// Nodes are numbered row-major: node n is row n / columns, column n % columns.
struct MapGeometry {
    int rows = 0;
    int columns = 0;
    int dimension = 0;
    MapTopology topology;  // the grid the nodes lie on (mapTopology() of the store)
    long long nodes() const { return rows > 0 && columns > 0 ? static_cast<long long>(rows) * columns : 0; }
    // Weights of the whole map, node after node.
    std::size_t weightCount() const { return static_cast<std::size_t>(nodes()) * static_cast<std::size_t>(dimension); }
    int row(long long node) const { return static_cast<int>(node / columns); }
    int column(long long node) const { return static_cast<int>(node % columns); }
};
MapGeometry mapGeometry();

// Replaces the map in the store by one of rows x columns nodes, every weight 0.
void createMap(int rows, int columns);

// The DIMENSION weights of node `node`.
const double* nodeVector(long long node);
double* writableNodeVector(long long node);

// Weight `component` of every node, in row-major order.
std::vector<double> componentPlane(int component);

// The Euclidean distance from a vector of DIMENSION components to the weights
// of node `node`: the square root of the trainer's squared distance.
double distanceToNode(const double* vector, long long node);

// The squared Euclidean distance between two vectors of `dimension`
// components, formed as the trainer's winner search forms it (from 0.0, the
// components in order, each operation rounded on its own).
double squaredDistanceBetween(const double* a, const double* b, int dimension);

// Each record's winner, by the trainer's rule (smallest squared distance, ties
// to the first node in row-major order).
std::vector<int> findWinnerNodes(const double* const* records, std::size_t count);

// Each record's winner and runner-up (the best node other than the winner;
// -1 on a map of one node).
struct BestNodes {
    std::vector<int> winners;
    std::vector<int> runnersUp;
};
BestNodes findBestNodes(const double* const* records, std::size_t count);
