// The search by projected bounds with 512-bit vectors, eight nodes or
// candidates a vector (projection_filter.h). Compiled with -mavx512f and
// called only where the processor has it. The cascade's float bounds go in
// eight lanes (vector_ops_avx2.h) here as on every set.
//
// The 512-bit operations first: their header includes the intrinsics under
// its own warning settings.
#include "vector_ops_avx512.h"
#include "vector_ops_avx2.h"
#include "cascade_filter.h"
#include "projection_filter.h"

void projectNodesAvx512(ProjectionFrame& frame, const double* weights, long long firstNode, long long endNode) {
    ProjectionFilter<Avx512Doubles>::projectNodes(frame, weights, firstNode, endNode);
}

long long winnersByProjectionAvx512(const ProjectionFrame& frame, const double* weights, const double* const* records,
                               std::size_t count, const int* guesses, double* scratch, int* winners) {
    return ProjectionFilter<Avx512Doubles>::search(frame, weights, records, count, guesses, scratch, winners);
}

long long candidatesByProjectionAvx512(const ProjectionFrame& frame, const double* weights, const double* record,
                                       const int* guess, double* scratch, long long* candidates, std::size_t* count,
                                       double* bound, long long* boundNode) {
    return ProjectionFilter<Avx512Doubles>::candidates(frame, weights, record, guess, scratch, candidates, count, bound,
                                                       boundNode);
}

void packCascadeRowsAvx512(const double* weights, int dimension, const double* centre, long long firstNode,
                           long long endNode, float* rows, float* norms) {
    CascadeFilter<Avx512Doubles, Avx2Floats>::packRows(weights, dimension, centre, firstNode, endNode, rows, norms);
}

long long winnerAmongCandidatesAvx512(const float* rows, const float* norms, const double* centre,
                                      const double* weights, int dimension, const double* record,
                                      const long long* candidates, std::size_t count, double bound, long long boundNode,
                                      float* converted, int* winner) {
    using Cascade = CascadeFilter<Avx512Doubles, Avx2Floats>;
    return Cascade::winnerAmong(rows, norms, centre, weights, dimension, record, candidates, count, bound, boundNode,
                                converted, winner);
}
