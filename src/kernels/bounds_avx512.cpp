// The searches by proven bounds, in double and in float, with 512-bit
// vectors: eight doubles or sixteen floats a vector (bounds_filter.h). The
// double search reads the packing of the 512-bit winner kernel. Compiled
// with -mavx512f and called only where the processor has it.
#include "bounds_filter.h"
#include "vector_ops_avx512.h"

namespace {

using DoubleSearch = BoundsFilter<Avx512Doubles, BoundsInDouble>;
using FloatSearch = BoundsFilter<Avx512Floats, BoundsInFloat>;
static_assert(DoubleSearch::groupNodes == groupNodesAvx512);
static_assert(FloatSearch::groupNodes == groupNodesFloatAvx512);

}  // namespace

void nodeNormsAvx512(const double* weights, long long nodes, int dimension, double* norms) {
    doubleNorms(weights, nodes, dimension, norms);
}

long long winnersByBoundsAvx512(const double* packed, const double* weights, const double* norms, long long nodes,
                           int dimension, const double* const* records, const int* guesses, std::size_t count, double* scratch,
                           std::size_t scratchSize, int* winners) {
    return DoubleSearch::run(packed, norms, nullptr, weights, nodes, dimension, records, guesses, count, scratch, scratchSize,
                             nullptr, winners);
}

void packFloatWeightsAvx512(const double* weights, long long nodes, int dimension, const double* centre,
                       long long firstGroup, long long endGroup, float* packed, float* norms) {
    packShiftedWeights(weights, nodes, dimension, centre, FloatSearch::groupNodes, firstGroup, endGroup, packed, norms);
}

long long winnersByFloatBoundsAvx512(const float* packed, const float* norms, const double* centre,
                                const double* weights, long long nodes, int dimension,
                                const double* const* records, const int* guesses, std::size_t count, float* scratch,
                                std::size_t scratchSize, float* converted, int* winners) {
    return FloatSearch::run(packed, norms, centre, weights, nodes, dimension, records, guesses, count, scratch, scratchSize,
                            converted, winners);
}
