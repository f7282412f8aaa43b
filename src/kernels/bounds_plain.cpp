// The searches by proven bounds, in double and in float, in plain code with
// the layout of the 256-bit kernels (bounds_filter.h): they run on any
// processor and give the same intervals, so the same candidates, as the
// vector kernels.
#include <xmmintrin.h>

#include "bounds_filter.h"
#include "vector_ops_plain.h"

namespace {

using DoubleSearch = BoundsFilter<PlainDoubles, BoundsInDouble>;
using FloatSearch = BoundsFilter<PlainFloats, BoundsInFloat>;
static_assert(DoubleSearch::groupNodes == groupNodesAvx2);
static_assert(FloatSearch::groupNodes == groupNodesFloat);

}  // namespace

void nodeNormsPlain(const double* weights, long long nodes, int dimension, double* norms) {
    doubleNorms(weights, nodes, dimension, norms);
}

long long winnersByBoundsPlain(const double* packed, const double* weights, const double* norms, long long nodes,
                           int dimension, const double* const* records, const int* guesses, std::size_t count, double* scratch,
                           std::size_t scratchSize, int* winners) {
    return DoubleSearch::run(packed, norms, nullptr, weights, nodes, dimension, records, guesses, count, scratch, scratchSize,
                             nullptr, winners);
}

void packFloatWeightsPlain(const double* weights, long long nodes, int dimension, const double* centre,
                       long long firstGroup, long long endGroup, float* packed, float* norms) {
    packShiftedWeights(weights, nodes, dimension, centre, FloatSearch::groupNodes, firstGroup, endGroup, packed, norms);
}

long long winnersByFloatBoundsPlain(const float* packed, const float* norms, const double* centre,
                                const double* weights, long long nodes, int dimension,
                                const double* const* records, const int* guesses, std::size_t count, float* scratch,
                                std::size_t scratchSize, float* converted, int* winners) {
    return FloatSearch::run(packed, norms, centre, weights, nodes, dimension, records, guesses, count, scratch, scratchSize,
                            converted, winners);
}

bool floatBoundsModeHolds() {
    // Rounding to nearest (bits 13-14 clear), neither flush-to-zero (bit 15)
    // nor denormals-are-zero (bit 6).
    return (_mm_getcsr() & 0xE040u) == 0;
}
