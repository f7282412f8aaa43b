#include "kernel_table.h"

namespace {

const KernelTable tables[] = {
    {DistancePath::plain, "plain", 0, winnersPlain, boxSumsPlain, nullptr, nullptr},
    {DistancePath::avx2, "avx2", groupNodesAvx2, winnersAvx2, boxSumsAvx2, winnersByBoundsAvx2, winnersByFloatBoundsAvx2},
    {DistancePath::avx512, "avx512", groupNodesAvx512, winnersAvx512, boxSumsAvx512, winnersByBoundsAvx2, winnersByFloatBoundsAvx2},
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
