// What the map says about the data: each record's winner and second-best
// node, the quantization and topographic errors, the U-matrix and the hits.
//
// Winners, runners-up and distances come from the trainer's own search,
// through the library's face of the map (map_access.h).
#pragma once

#include <cstddef>
#include <vector>

#include "map_kind.h"
#include "maps/progress_report.h"

// Which nodes stand next to a node, for the topographic error, on a
// rectangular grid; on a hexagonal grid the six nodes around it, whichever
// is asked. A toroidal map's neighbours wrap around its edges.
enum class Adjacency {
    // The 8 nodes around it, diagonals included: the box of radius 1 that
    // the training's neighbourhood spreads over.
    box,
    // The 4 nodes one step away in its row or its column: the count of
    // measures that leave the diagonals out, kept to compare with them.
    rowOrColumn,
};

// The number of neighbours an adjacency gives a node inside a map of that
// topology: 8 or 4 on a rectangular grid, 6 on a hexagonal one.
int neighbourCount(Adjacency adjacency, const MapTopology& topology = {});

// Nodes a and b (row-major numbers) of the map in the store are different
// nodes next to each other, on its grid (mapTopology()).
bool nodesAdjacent(int a, int b, Adjacency adjacency);

struct MapQuality {
    double quantizationError = 0.0;  // mean distance of a record to its winner
    double topographicError = 0.0;   // share of records whose two best nodes are not adjacent
};

// Over the records in the order given (at least one; a map of at least one
// node). A map of one node has no second-best node and a topographic error of 0.
// `progress` hears of the records measured.
MapQuality measureQuality(const double* const* records, std::size_t count, const ProgressReport& progress = {},
                          Adjacency adjacency = Adjacency::box);

// For each node, in row-major order, the mean Euclidean distance of its
// weights to those of its neighbours on the map's grid, in ascending node
// order: on a rectangular grid the nodes above, left of, right of and below
// it (wrapped on a toroidal map, each node once), on a hexagonal grid the
// six around it (MapGrid::neighbours). 0 for a node without neighbours.
std::vector<double> uMatrix();

// For each node, in row-major order, the number of records it wins.
std::vector<long long> hitCounts(const double* const* records, std::size_t count);

// The dead nodes of hit counts (hitCounts): those that win no record, in
// row-major order. A map with many is a map that training left unused.
std::vector<int> deadNodes(const std::vector<long long>& hits);
