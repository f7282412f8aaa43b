// One iteration of batch training: winner search, winner sums, neighbourhood
// spread and weight update, over the map store and the training set.
#pragma once

// Neighbourhood radius of iteration t: Beta - t, or 0 once that is negative
// (computed in 64 bits, so no Beta can overflow it).
int neighbor(int t);

// Learning rate of iteration t: (1 - t / NumberOfIteration) * 0.6, at least 0.01.
double alpha(int t);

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
void referenceCalculateChange(int t);

// Moves every node's weights towards its neighbourhood mean dw / cw by alpha(t).
void changeWeight(int t);
