// The kernels of one instruction set, chosen once: the engine reads the
// winner search, the packing it needs and the box sums from one table.
#pragma once

#include "box_sums.h"
#include "distance.h"

struct KernelTable {
    DistancePath path;
    const char* name;
    // Nodes per packed group of the winner kernel; 0 where it reads the
    // weights as the map store holds them.
    long long groupNodes;
    WinnerKernel winners;
    BoxSumKernel boxSums;
    // The search by proven bounds; null where the set has none. It needs
    // fused multiply-adds besides (boundsSupported).
    decltype(&winnersByBoundsAvx2) winnersByBounds;
    // The same in float, twice the lanes; null where the set has none.
    decltype(&winnersByFloatBoundsAvx2) winnersByFloatBounds;
};

// Whether this processor has the fused multiply-adds of winnersByBounds.
bool boundsSupported();

// Whether this processor (and the operating system) can run `path`.
bool distancePathSupported(DistancePath path);

// The kernels of `path`, which the processor must have.
const KernelTable& kernelTable(DistancePath path);
