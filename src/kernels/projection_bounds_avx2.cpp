// The search by projected bounds with 256-bit vectors, four nodes or
// candidates a vector (projection_search.h). Compiled with -mavx2 -mfma and
// called only where the processor has both.
#include "vector_ops_avx2.h"
#include "projection_search.h"

void projectNodesAvx2(ProjectionFrame& frame, const double* weights, long long firstNode, long long endNode) {
    ProjectionSearch<Avx2Doubles>::projectNodes(frame, weights, firstNode, endNode);
}

long long winnersByProjectionAvx2(const ProjectionFrame& frame, const double* weights, const double* const* records,
                               std::size_t count, const int* guesses, double* scratch, int* winners) {
    return ProjectionSearch<Avx2Doubles>::search(frame, weights, records, count, guesses, scratch, winners);
}
