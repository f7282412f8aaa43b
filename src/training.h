// One iteration of batch training: winner search, winner sums, neighbourhood
// spread and weight update, over the map store and the training set.
#pragma once

// Neighbourhood radius of iteration t: Beta - t, or 0 once that is negative
// (computed in 64 bits, so no Beta can overflow it).
int neighbor(int t);

// Learning rate of iteration t: (1 - t / NumberOfIteration) * 0.6, at least 0.01.
double alpha(int t);

// The neighbourhood's radius r(t) under trainingKind()'s schedule
// (docs/map-kinds.md, "How each kind trains"): steps, neighbor(t); linear,
// startRadius at t = 0 (and for a run of one iteration) to endRadius at
// t = NumberOfIteration - 1, startRadius + (endRadius - startRadius) * q with
// q = t / (NumberOfIteration - 1), each step rounded in that order. A radius
// below 0 (or NaN) is 0.
double neighbourhoodRadius(int t);

// The box's whole steps of iteration t: neighbor(t) under the steps
// schedule, floor(neighbourhoodRadius(t)) under the linear one (no more
// than 2^30: any box that large holds the whole map).
int boxRadius(int t);

// Finds the node whose weights lie at the smallest squared Euclidean distance
// from `record`; ties go to the first node in row-major order. A NaN distance
// at node (0, 0) makes it the winner; a NaN elsewhere never wins. A map of no
// node reports (0, 0).
void selectNode(const double* record, int& winnerRow, int& winnerColumn);

// Gathers, for every node, the sum (dw) and count (cw) of the records whose
// winner lies at most neighbor(t) rows and columns away.
// Runs on the training engine (engine.h).
void calculateChange(int t);

// The same result by the reference loops: a parallel loop over map
// rows for the clearing, two per record in selectNode, and one per source node
// for the spread. Kept as the reference that the engine is checked against.
// On a map or a training of another kind (map_kind.h) the spread is the
// kind's, straight from its rule: for each target node its sources in
// ascending order (the gaussian's weighted counts go to weightedCounts() of
// kind_spread.h, and cw holds 0).
void referenceCalculateChange(int t);

// The spread of iteration t of the run's kind, from the winner sums dd and
// cc (calculateChange's last stage; the distributed trainer calls it on the
// winner sums of all processes).
void spreadNeighbourhood(int t);

// Moves every node's weights towards its neighbourhood mean dw / cw by alpha(t)
// (the kind's counts and rate on a training of another kind).
void changeWeight(int t);
