// What the vector winner kernels share that needs no vector instruction:
// the packed copy of the weights and the merge of the lanes' results.
#include <cstddef>

#include "distance.h"

std::size_t packedSize(long long nodes, int dimension, long long groupNodes) {
    const long long groups = (nodes + groupNodes - 1) / groupNodes;
    return static_cast<std::size_t>(groups * groupNodes) * static_cast<std::size_t>(dimension);
}

void packWeights(const double* weights, long long nodes, int dimension, long long groupNodes, double* packed) {
    const long long groups = (nodes + groupNodes - 1) / groupNodes;
    const std::size_t d = static_cast<std::size_t>(dimension);
    const std::size_t width = static_cast<std::size_t>(groupNodes);
    for (long long g = 0; g < groups; ++g) {
        double* out = packed + static_cast<std::size_t>(g * groupNodes) * d;
        for (std::size_t k = 0; k < d; ++k) {
            for (long long l = 0; l < groupNodes; ++l) {
                const long long n = g * groupNodes + l;
                out[k * width + static_cast<std::size_t>(l)] =
                    n < nodes ? weights[static_cast<std::size_t>(n) * d + k] : __builtin_nan("");
            }
        }
    }
}

long long firstSmallestKey(const long long* keys, const long long* nodes, int lanes) {
    long long winnerKey = keys[0];
    long long winner = nodes[0];
    for (int l = 1; l < lanes; ++l) {
        if (keys[l] < winnerKey || (keys[l] == winnerKey && nodes[l] < winner)) {
            winnerKey = keys[l];
            winner = nodes[l];
        }
    }
    return winner;
}

bool boundsApply(const double* values, std::size_t count) {
    // Finite and at most 1e100 in magnitude: no square, sum or norm of up
    // to 2^31 components can overflow.
    for (std::size_t i = 0; i < count; ++i)
        if (!(values[i] <= 1e100 && values[i] >= -1e100)) return false;
    return true;
}

bool floatBoundsApply(const double* values, std::size_t count) {
    // Finite and at most 2^40 in magnitude: less a centre of at most 2^41,
    // a float holds it, and no float product or sum of up to
    // floatBoundsMaxDimension components comes near float's overflow.
    for (std::size_t i = 0; i < count; ++i)
        if (!(values[i] <= 0x1p40 && values[i] >= -0x1p40)) return false;
    return true;
}
