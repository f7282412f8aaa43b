// The spread and the weight update of a map of any kind (map_kind.h): the
// neighbourhood sums of the box on a toroidal or hexagonal grid, of the
// bubble and of the gaussian, and the update by the falling rate or by the
// neighbourhood mean. The rule, with the order of every sum, is in
// docs/map-kinds.md, "How each kind trains"; every stage here gives the bits
// of the reference loops in training.cpp (referenceCalculateChange on a
// kind that is not plain), whatever the number of threads.
//
// The radius comes as arguments (training.h's neighbourhoodRadius and
// boxRadius); the grid is the map store's.
#pragma once

#include <vector>

#include "map_grid.h"
#include "map_kind.h"

// Refuses (raiseError, ErrorKind::input) a map that no kind can train: a
// toroidal hexagonal map of an odd number of rows, whose rows' shifts would
// not alternate across the seam.
void checkGridTrains(const MapGrid& grid);

// Sets dw of every node to the sum of dd over its neighbourhood under
// `neighbourhood` on `grid`, at the real radius `radius` (the bubble and the
// gaussian) or the whole steps `steps` (the box), and the counts: cw for
// the box and the bubble (integers), weightedCounts() for the gaussian (cw
// then holds 0). A flat rectangular box or bubble is spreadSums(steps)
// itself.
void spreadKindSums(const MapGrid& grid, Neighbourhood neighbourhood, double radius, int steps);

// The gaussian's weighted counts, one per node: written by spreadKindSums
// and by the reference loops, read by updateKindWeights.
std::vector<double>& weightedCounts();

// Moves every node's weights from dw and the counts of `neighbourhood` (cw,
// or weightedCounts() for the gaussian): m = dw / c; by the falling rate
// w' = (m - w) * rate + w, by the mean w' = m; a count of 0 keeps the
// weights.
void updateKindWeights(Neighbourhood neighbourhood, LearningRate learningRate, double rate);
