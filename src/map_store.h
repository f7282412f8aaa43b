// The map store: the per-node arrays of the map and its geometry.
//
// Each array keeps the row table / node table / node vector shape, so
// ww[i][j][k] is component k of node (i, j); the node vectors of one array lie
// in one contiguous block in row-major node order, so ww[0][0] is also the
// start of all weights, node n = i * ySizeOfMap + j at ww[0][0] + n * DIMENSION.
#pragma once

extern double*** ww;  // weights: the map
extern double*** dw;  // neighbourhood sums
extern double*** dd;  // winner sums
extern double** DD;   // squared distance of each node to the record in hand
extern int*** cw;     // neighbourhood counts, per component
extern int*** cc;     // winner counts, per component

extern int xSizeOfMap;  // rows of the map
extern int ySizeOfMap;  // columns of the map

// Builds the store for the map geometry in xSizeOfMap and ySizeOfMap (a size of
// 0 or below gives a store of no node). ww, dw, cw and cc start at zero.
// Raises an error naming what could not be allocated when memory runs out.
void allocateMapStore();

// Number of nodes of the map: 0 when either size is 0 or below.
long long mapNodeCount();
