/*
 * Binds each instruction set's kernels into one constant row and answers, by probing the processor
 * at run time, which rows may run. A caller asks the support functions first, since the lookup
 * itself probes nothing.
 */
#include "kernel_table.h"

namespace {

// Rows are found by position, so their order must follow the values of DistancePath. The plain row
// has 0 for the direct search, which reads unpacked weights, yet its bounds searches still need
// packed groups of 8 doubles or 24 floats.
const KernelTable tables[] = {
    {DistancePath::plain, "plain", 0, winnersPlain, boxSumsPlain, winnersByBoundsPlain, groupNodesAvx2, nodeNormsPlain,
     winnersByFloatBoundsPlain, groupNodesFloat, packFloatWeightsPlain, false, projectNodesPlain,
     winnersByProjectionPlain, candidatesByProjectionPlain, packCascadeRowsPlain, winnerAmongCandidatesPlain,
     kindSumsPlain},
    {DistancePath::avx2, "avx2", groupNodesAvx2, winnersAvx2, boxSumsAvx2, winnersByBoundsAvx2, groupNodesAvx2,
     nodeNormsAvx2, winnersByFloatBoundsAvx2, groupNodesFloat, packFloatWeightsAvx2, true, projectNodesAvx2,
     winnersByProjectionAvx2, candidatesByProjectionAvx2, packCascadeRowsAvx2, winnerAmongCandidatesAvx2,
     kindSumsAvx2},
    {DistancePath::avx512, "avx512", groupNodesAvx512, winnersAvx512, boxSumsAvx512, winnersByBoundsAvx512,
     groupNodesAvx512, nodeNormsAvx512, winnersByFloatBoundsAvx512, groupNodesFloatAvx512, packFloatWeightsAvx512,
     true, projectNodesAvx512, winnersByProjectionAvx512, candidatesByProjectionAvx512, packCascadeRowsAvx512,
     winnerAmongCandidatesAvx512, kindSumsAvx512},
};

}  // namespace

bool distancePathSupported(DistancePath path) {
    switch (path) {
        case DistancePath::plain:
            return true;
        case DistancePath::avx2:
            // FMA is not probed here, so a true answer does not cover the searches by bounds.
            return __builtin_cpu_supports("avx2");
        case DistancePath::avx512:
            return __builtin_cpu_supports("avx512f");
    }
    return false;
}

// AVX2 and FMA are separate processor flags; the 256-bit bounds kernels execute both.
bool boundsSupported() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

bool boundsSupported(DistancePath path) {
    switch (path) {
        case DistancePath::plain:
            return true;
        case DistancePath::avx2:
            return boundsSupported();
        case DistancePath::avx512:
            // AVX-512F has the fused multiply-adds of every width.
            return __builtin_cpu_supports("avx512f");
    }
    return false;
}

const KernelTable& kernelTable(DistancePath path) { return tables[static_cast<int>(path)]; }
