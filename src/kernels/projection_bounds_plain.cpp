// The search by projected bounds in plain code (projection_filter.h), and
// the frame that every instruction set's search reads.
#include "vector_ops_plain.h"
#include "cascade_filter.h"
#include "projection_filter.h"

// Runs the same templates in plain code, and builds the frame that the searches of every set
// share. Building comes first and leaves the nodes' images empty; projecting fills them for a
// range of nodes, and only then do the searches give valid bounds. Ranges that don't overlap write
// separate elements of the frame.
void projectNodesPlain(ProjectionFrame& frame, const double* weights, long long firstNode, long long endNode) {
    ProjectionFilter<PlainDoubles>::projectNodes(frame, weights, firstNode, endNode);
}

// Returns how many exact distances were summed, starting ones included: one record with no guess
// and 20 candidates gives 1 + 20 = 21, the candidates in batches of 16 and 4.
long long winnersByProjectionPlain(const ProjectionFrame& frame, const double* weights, const double* const* records,
                               std::size_t count, const int* guesses, double* scratch, int* winners) {
    return ProjectionFilter<PlainDoubles>::search(frame, weights, records, count, guesses, scratch, winners);
}

// Returns false for no nodes, a basis of the wrong size, or rows too far from orthonormal for the
// bounds to hold; the frame may then be partly written and must not be searched.
bool buildProjectionFrame(const double* weights, long long nodes, int dimension, const std::vector<double>& basis,
                          ProjectionFrame& frame) {
    return ProjectionFilter<PlainDoubles>::buildFrame(weights, nodes, dimension, basis, frame);
}

// Writes the surviving nodes in ascending order, so the array must have room for every node of the
// map. The bound is the exact distance of boundNode, and the return value is 1, or 2 if a usable
// guess differs from the node of least bound.
long long candidatesByProjectionPlain(const ProjectionFrame& frame, const double* weights, const double* record,
                                      const int* guess, double* scratch, long long* candidates, std::size_t* count,
                                      double* bound, long long* boundNode) {
    return ProjectionFilter<PlainDoubles>::candidates(frame, weights, record, guess, scratch, candidates, count, bound,
                                                      boundNode);
}

void packCascadeRowsPlain(const double* weights, int dimension, const double* centre, long long firstNode,
                          long long endNode, float* rows, float* norms) {
    CascadeFilter<PlainDoubles, PlainFloats>::packRows(weights, dimension, centre, firstNode, endNode, rows, norms);
}

long long winnerAmongCandidatesPlain(const float* rows, const float* norms, const double* centre,
                                     const double* weights, int dimension, const double* record,
                                     const long long* candidates, std::size_t count, double bound, long long boundNode,
                                     float* converted, int* winner) {
    using Cascade = CascadeFilter<PlainDoubles, PlainFloats>;
    return Cascade::winnerAmong(rows, norms, centre, weights, dimension, record, candidates, count, bound, boundNode,
                                converted, winner);
}
