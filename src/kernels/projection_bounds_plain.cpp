// The search by projected bounds in plain code (projection_search.h), and
// the frame that every instruction set's search reads.
#include "vector_ops_plain.h"
#include "projection_search.h"

void projectNodesPlain(ProjectionFrame& frame, const double* weights, long long firstNode, long long endNode) {
    ProjectionSearch<PlainDoubles>::projectNodes(frame, weights, firstNode, endNode);
}

long long winnersByProjectionPlain(const ProjectionFrame& frame, const double* weights, const double* const* records,
                               std::size_t count, const int* guesses, double* scratch, int* winners) {
    return ProjectionSearch<PlainDoubles>::search(frame, weights, records, count, guesses, scratch, winners);
}

bool buildProjectionFrame(const double* weights, long long nodes, int dimension, const std::vector<double>& basis,
                          ProjectionFrame& frame) {
    return ProjectionSearch<PlainDoubles>::buildFrame(weights, nodes, dimension, basis, frame);
}
