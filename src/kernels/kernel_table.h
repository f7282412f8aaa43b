// The kernels of one instruction set, chosen once: the engine reads every
// kernel it runs (the winner searches, the packing they need, the box sums)
// from one table, so that the path chosen is the path that runs.
#pragma once

#include "box_sums.h"
#include "distance.h"
#include "projection_bounds.h"

// The search by proven bounds in double (distance.h): the weights packed in
// groups of groupNodes, their norms, the search. Null where the set has none.
struct DoubleBoundsKernels {
    long long groupNodes = 0;
    decltype(&nodeNormsAvx2) nodeNorms = nullptr;
    decltype(&winnersByBoundsAvx2) winners = nullptr;
};

// The same in float (distance.h): the weights rounded to float and packed,
// whether the processor's rounding is the one the bounds assume, the search.
struct FloatBoundsKernels {
    long long groupNodes = 0;
    decltype(&floatBoundsModeHolds) modeHolds = nullptr;
    decltype(&packFloatWeights) pack = nullptr;
    decltype(&winnersByFloatBoundsAvx2) winners = nullptr;
};

// The search by projected bounds (projection_bounds.h): the frame, the
// nodes' images, the search.
struct ProjectionKernels {
    decltype(&buildProjectionFrame) buildFrame = nullptr;
    decltype(&projectNodes) nodeImages = nullptr;
    decltype(&winnersByProjection) winners = nullptr;
};

struct KernelTable {
    DistancePath path;
    const char* name;
    // Nodes per packed group of the winner kernel; 0 where it reads the
    // weights as the map store holds them.
    long long groupNodes;
    WinnerKernel winners;
    BoxSumKernel boxSums;
    // The searches by bounds, each with null kernels where the set has
    // none; they need fused multiply-adds besides (boundsSupported).
    DoubleBoundsKernels doubleBounds;
    FloatBoundsKernels floatBounds;
    ProjectionKernels projection;
};

// Whether this processor has the fused multiply-adds of the searches by
// bounds.
bool boundsSupported();

// Whether this processor (and the operating system) can run `path`.
bool distancePathSupported(DistancePath path);

// The kernels of `path`, which the processor must have.
const KernelTable& kernelTable(DistancePath path);
