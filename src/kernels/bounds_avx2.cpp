// The searches by proven bounds, in double and in float, with 256-bit
// vectors: four doubles or eight floats a vector (bounds_filter.h). Compiled
// with -mavx2 -mfma and called only where the processor has both.
#include "bounds_filter.h"
#include "vector_ops_avx2.h"

namespace {

using DoubleSearch = BoundsFilter<Avx2Doubles, BoundsInDouble>;
using FloatSearch = BoundsFilter<Avx2Floats, BoundsInFloat>;
// The search strides through `packed` by groupNodes x DIMENSION, so a group size other than the
// shared constant would pair lanes with the wrong nodes.
static_assert(DoubleSearch::groupNodes == groupNodesAvx2);
static_assert(FloatSearch::groupNodes == groupNodesFloat);

}  // namespace

// Fills only the first `nodes` entries, yet the search loads whole groups of norms, so the array
// must extend to a multiple of groupNodes.
void nodeNormsAvx2(const double* weights, long long nodes, int dimension, double* norms) {
    doubleNorms(weights, nodes, dimension, norms);
}

// Returns how many distances were summed exactly. The scratch must hold four segments, as even a
// single record is repeated to a tile of four.
long long winnersByBoundsAvx2(const double* packed, const double* weights, const double* norms, long long nodes,
                           int dimension, const double* const* records, const int* guesses, std::size_t count, double* scratch,
                           std::size_t scratchSize, int* winners) {
    // Centre and converted may be null because BoundsInDouble doesn't shift: rows point straight
    // at the records.
    return DoubleSearch::run(packed, norms, nullptr, weights, nodes, dimension, records, guesses, count, scratch, scratchSize,
                             nullptr, winners);
}

// Each group fills its own stretch of both arrays, so calls over disjoint ranges don't overlap.
void packFloatWeightsAvx2(const double* weights, long long nodes, int dimension, const double* centre,
                       long long firstGroup, long long endGroup, float* packed, float* norms) {
    packShiftedWeights(weights, nodes, dimension, centre, FloatSearch::groupNodes, firstGroup, endGroup, packed, norms);
}

// `centre` must be the one the weights were packed with, or the intervals needn't hold the
// distances.
long long winnersByFloatBoundsAvx2(const float* packed, const float* norms, const double* centre,
                                const double* weights, long long nodes, int dimension,
                                const double* const* records, const int* guesses, std::size_t count, float* scratch,
                                std::size_t scratchSize, float* converted, int* winners) {
    return FloatSearch::run(packed, norms, centre, weights, nodes, dimension, records, guesses, count, scratch, scratchSize,
                            converted, winners);
}
