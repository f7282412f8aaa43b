#include "kernel_table.h"

namespace {

// The searches by bounds of the 256-bit set serve the 512-bit path too; the
// plain path has none.
const KernelTable tables[] = {
    {DistancePath::plain, "plain", 0, winnersPlain, boxSumsPlain, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
     nullptr, kindSumsPlain},
    {DistancePath::avx2, "avx2", groupNodesAvx2, winnersAvx2, boxSumsAvx2, winnersByBoundsAvx2, groupNodesAvx2,
     nodeNormsAvx2, winnersByFloatBoundsAvx2, groupNodesFloat, packFloatWeights, projectNodes, winnersByProjection,
     kindSumsAvx2},
    {DistancePath::avx512, "avx512", groupNodesAvx512, winnersAvx512, boxSumsAvx512, winnersByBoundsAvx2,
     groupNodesAvx2, nodeNormsAvx2, winnersByFloatBoundsAvx2, groupNodesFloat, packFloatWeights, projectNodes,
     winnersByProjection, kindSumsAvx512},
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

bool boundsSupported(DistancePath path) {
    // The plain table has no search by bounds; the others run those of the
    // 256-bit set.
    return path == DistancePath::plain || boundsSupported();
}

const KernelTable& kernelTable(DistancePath path) { return tables[static_cast<int>(path)]; }
