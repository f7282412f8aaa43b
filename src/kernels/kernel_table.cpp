#include "kernel_table.h"

namespace {

// The searches by bounds of the 256-bit set serve the 512-bit path too.
constexpr DoubleBoundsKernels doubleBoundsAvx2{groupNodesAvx2, nodeNormsAvx2, winnersByBoundsAvx2};
constexpr FloatBoundsKernels floatBoundsAvx2{groupNodesFloat, floatBoundsModeHolds, packFloatWeights,
                                             winnersByFloatBoundsAvx2};
constexpr ProjectionKernels projectionAvx2{buildProjectionFrame, projectNodes, winnersByProjection};

const KernelTable tables[] = {
    {DistancePath::plain, "plain", 0, winnersPlain, boxSumsPlain, {}, {}, {}},
    {DistancePath::avx2, "avx2", groupNodesAvx2, winnersAvx2, boxSumsAvx2, doubleBoundsAvx2, floatBoundsAvx2,
     projectionAvx2},
    {DistancePath::avx512, "avx512", groupNodesAvx512, winnersAvx512, boxSumsAvx512, doubleBoundsAvx2,
     floatBoundsAvx2, projectionAvx2},
};

}  // namespace

bool distancePathSupported(DistancePath path) {
    switch (path) {
        case DistancePath::plain:
            return true;
        case DistancePath::avx2:
            return __builtin_cpu_supports("avx2");
        case DistancePath::avx512:
            return __builtin_cpu_supports("avx512f");
    }
    return false;
}

bool boundsSupported() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

const KernelTable& kernelTable(DistancePath path) { return tables[static_cast<int>(path)]; }
