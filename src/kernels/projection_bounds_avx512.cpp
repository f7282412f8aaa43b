// The search by projected bounds with 512-bit vectors, eight nodes or
// candidates a vector (projection_search.h). Compiled with -mavx512f and
// called only where the processor has it.
#include "vector_ops_avx512.h"
#include "projection_search.h"

void projectNodesAvx512(ProjectionFrame& frame, const double* weights, long long firstNode, long long endNode) {
    ProjectionSearch<Avx512Doubles>::projectNodes(frame, weights, firstNode, endNode);
}

long long winnersByProjectionAvx512(const ProjectionFrame& frame, const double* weights, const double* const* records,
                               std::size_t count, const int* guesses, double* scratch, int* winners) {
    return ProjectionSearch<Avx512Doubles>::search(frame, weights, records, count, guesses, scratch, winners);
}
