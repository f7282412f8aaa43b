// The geometry of a map's grid (map_kind.h): how far apart two nodes are,
// which nodes stand next to a node, where a node's cell lies in a picture.
// Nodes are numbered row-major: node n is (n / columns, n % columns).
#pragma once

#include <vector>

#include "map_kind.h"

struct MapGrid {
    int rows = 0;
    int columns = 0;
    MapTopology topology;

    // Rows and columns apart, wrapped on a toroidal map: 0 .. rows / 2.
    int rowSteps(int row, int otherRow) const;
    int columnSteps(int column, int otherColumn) const;

    // Twice the horizontal distance between the centres of (row, column)
    // and (otherRow, otherColumn): an integer on either grid (a hexagonal
    // grid's odd rows lie half a node to the right), wrapped on a toroidal
    // map.
    int doubledColumnOffset(int row, int column, int otherRow, int otherColumn) const;

    // Four times the squared Euclidean distance between two nodes' centres:
    // (2 dx)^2 + 4 di^2 on a rectangular grid, (2 dx)^2 + 3 di^2 on a
    // hexagonal one. Exact in a long long for any map the store can hold.
    long long fourSquaredDistance(int a, int b) const;

    // The grid distance of the box and the bubble: on a rectangular grid
    // max(rows apart, columns apart); on a hexagonal grid the Euclidean
    // distance between centres.
    double distance(int a, int b) const;

    // The nodes at grid distance 1 from `node`, ascending, each once, the
    // node itself never: up to 8 on a rectangular grid (4 with
    // `rowOrColumnOnly`, the nodes of its row and column), up to 6 on a
    // hexagonal one (where `rowOrColumnOnly` changes nothing).
    std::vector<int> neighbours(int node, bool rowOrColumnOnly = false) const;

    // The centre of a node's cell in units of one column: x across, y down
    // (a hexagonal grid's rows sqrt(3)/2 apart, odd rows shifted right by 1/2).
    double centreX(int node) const;
    double centreY(int node) const;
};

// The p-quantile (0 <= p <= 1) of the grid distances (MapGrid::distance)
// over all ordered pairs of nodes, each node with itself included, as R's
// quantile() of type 7 gives it: with the n = N^2 distances sorted x_1 <=
// ... <= x_n and h = (n - 1) p, (1 - g) x_(floor h + 1) + g x_(floor h + 2)
// where g = h - floor h. The pairs are counted by their offsets, never
// formed: O(N) work for N nodes. 0 for a map of no node.
double gridDistanceQuantile(const MapGrid& grid, double p);

// The grid of the map in the map store (its sizes and mapTopology()).
MapGrid currentMapGrid();
