// The kernels of one instruction set, chosen once: the engine reads every
// kernel it runs (the winner searches, the packing they need, the box sums)
// from one table, so that the path chosen is the path that runs.
#pragma once

#include "box_sums.h"
#include "distance.h"
#include "kind_sums.h"
#include "projection_bounds.h"

struct KernelTable {
    DistancePath path;
    const char* name;
    // Nodes per packed group of the winner kernel; 0 where it reads the
    // weights as the map store holds them.
    long long groupNodes;
    WinnerKernel winners;
    BoxSumKernel boxSums;
    // The search by proven bounds in double, the packing it reads (nodes a
    // group) and the norms it needs; null where the set has none. It needs
    // fused multiply-adds besides (boundsSupported).
    BoundsKernel winnersByBounds;
    long long boundsGroupNodes;
    NodeNormsKernel nodeNorms;
    // The same in float, twice the lanes, with its packing; null where the
    // set has none.
    FloatBoundsKernel winnersByFloatBounds;
    long long floatGroupNodes;
    FloatPackKernel packFloatWeights;
    // Whether those two pay against the direct search. The plain ones do
    // not: each of their fused multiply-adds is a call of the C library's
    // (measured at 64 components, 2500 nodes: 183 ms in double, 97 ms in
    // float, where the plain direct search takes 17 ms); they are there so
    // that the plain path has every search, for the tests and where asked.
    bool boundsPay;
    // The search by projected bounds (projection_bounds.h): the nodes' part
    // of the frame and the search.
    ProjectNodesKernel projectNodes;
    ProjectionKernel winnersByProjection;
    // The cascade (projection_bounds.h): the projection's candidates, the
    // float copy of the weights and the float bounds on the candidates.
    ProjectionCandidatesKernel candidatesByProjection;
    CascadeRowsKernel packCascadeRows;
    CandidateBoundsKernel winnerAmongCandidates;
    // The other map kinds' neighbourhood sums.
    KindSumKernel kindSums;
};

// Whether this processor has the fused multiply-adds of the searches by
// bounds of the 256-bit set.
bool boundsSupported();

// Whether this processor can run the searches by bounds of `path`'s table
// (the plain ones run anywhere).
bool boundsSupported(DistancePath path);

// Whether this processor (and the operating system) can run `path`.
bool distancePathSupported(DistancePath path);

// The kernels of `path`, which the processor must have.
const KernelTable& kernelTable(DistancePath path);
