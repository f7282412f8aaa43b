// The search by projected bounds with 256-bit vectors, four nodes or
// candidates a vector (projection_filter.h). Compiled with -mavx2 -mfma and
// called only where the processor has both.
#include "vector_ops_avx2.h"
#include "cascade_filter.h"
#include "projection_filter.h"

// Binds the shared search templates to four-lane doubles, so that callers reach them through plain
// functions. A frame from buildProjectionFrame has its nodes projected first; the two searches
// then read those images, norms and rests, and would drop nodes wrongly if a range were left
// unprojected or stale. The cascade pair packs float rows and picks a winner from a candidate
// list.
void projectNodesAvx2(ProjectionFrame& frame, const double* weights, long long firstNode, long long endNode) {
    ProjectionFilter<Avx2Doubles>::projectNodes(frame, weights, firstNode, endNode);
}

// The scratch needs room for the padded node count, not just the nodes: 20 nodes take 32 doubles.
// A null guesses array is allowed, and a guess outside the map is ignored.
long long winnersByProjectionAvx2(const ProjectionFrame& frame, const double* weights, const double* const* records,
                               std::size_t count, const int* guesses, double* scratch, int* winners) {
    return ProjectionFilter<Avx2Doubles>::search(frame, weights, records, count, guesses, scratch, winners);
}

// With lower bounds 3, 5, 9 and an exact distance of 5 at node 0, nodes 0 and 1 stay: equality is
// kept so that ties survive.
long long candidatesByProjectionAvx2(const ProjectionFrame& frame, const double* weights, const double* record,
                                     const int* guess, double* scratch, long long* candidates, std::size_t* count,
                                     double* bound, long long* boundNode) {
    return ProjectionFilter<Avx2Doubles>::candidates(frame, weights, record, guess, scratch, candidates, count, bound,
                                                     boundNode);
}

void packCascadeRowsAvx2(const double* weights, int dimension, const double* centre, long long firstNode,
                         long long endNode, float* rows, float* norms) {
    CascadeFilter<Avx2Doubles, Avx2Floats>::packRows(weights, dimension, centre, firstNode, endNode, rows, norms);
}

long long winnerAmongCandidatesAvx2(const float* rows, const float* norms, const double* centre,
                                    const double* weights, int dimension, const double* record,
                                    const long long* candidates, std::size_t count, double bound, long long boundNode,
                                    float* converted, int* winner) {
    using Cascade = CascadeFilter<Avx2Doubles, Avx2Floats>;
    return Cascade::winnerAmong(rows, norms, centre, weights, dimension, record, candidates, count, bound, boundNode,
                                converted, winner);
}
