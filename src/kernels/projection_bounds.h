// Winner search by projected bounds (docs/winner-search.md, "Projected
// bounds"): for vectors of many components, a lower bound on every node's
// distance DD from a few projections of the record and the nodes, instead of
// a sum over every component; then every node that the bound cannot rule out
// is summed exactly as the scan does, in row-major order.
//
// The basis is any k x D matrix whose rows are close to orthonormal; how
// close enters the bounds through the eigenvalue bounds of the frame, so a
// poor basis only costs speed, never a winner. Only for records and weights
// for which boundsApply holds.
#pragma once

#include <cstddef>
#include <vector>

// The rows of every basis.
constexpr int projectionRows = 16;

// What the search needs of the map: built once per search by
// buildProjectionFrame from the weights and a basis.
struct ProjectionFrame {
    int dimension = 0;
    long long nodes = 0;
    std::size_t padded = 0;          // nodes rounded up to whole blocks
    std::vector<double> basisByComponent;  // the basis transposed: its k entries of each component
    std::vector<double> mean;        // the centre m (any vector)
    std::vector<double> meanImage;   // fl(Q m)
    std::vector<double> images;      // fl(Q w_j), component-major: images[i * padded + j]
    std::vector<double> nodeNorm;    // upper bound on ||w_j||
    std::vector<double> nodeRest;    // upper bound on the part of w_j - m outside the basis
    double meanNorm = 0;             // upper bound on ||m||
    double rowNorm = 0;              // upper bound on every row's norm
    double lowEigen = 0;             // lower bound on the least eigenvalue of Q Q^T
    double highEigen = 0;            // upper bound on the largest
    // The error terms of docs/winner-search.md, Lemma 7, for this dimension
    // and basis: the same for every record and node.
    struct Terms {
        double k, D, sk, gD, gD2, gk2;
        double meanError;                 // bound on ||fl(Q m) - Q m||
        double invHighDown, invLowUp;     // 1/Lambda rounded down, 1/lambda rounded up
        double alpha, beta, delta0;       // the pair term, (d)
        double phi, floorTerm;            // from S to DD, (f)
    } terms{};
};

// Prepares `frame` for the weights (node-major, all satisfying boundsApply)
// and the projectionRows x dimension `basis`, but for the nodes' own
// entries, which the instruction set's projectNodes fills (for parts of the
// map in parallel). False where the basis is too far from orthonormal to be
// of use. Plain code, the same frame for every set.
bool buildProjectionFrame(const double* weights, long long nodes, int dimension, const std::vector<double>& basis,
                          ProjectionFrame& frame);
using ProjectNodesKernel = void (*)(ProjectionFrame& frame, const double* weights, long long firstNode,
                                    long long endNode);
void projectNodesPlain(ProjectionFrame& frame, const double* weights, long long firstNode, long long endNode);
void projectNodesAvx2(ProjectionFrame& frame, const double* weights, long long firstNode, long long endNode);
void projectNodesAvx512(ProjectionFrame& frame, const double* weights, long long firstNode, long long endNode);

// The winners of `count` records, each satisfying boundsApply, by the
// projected bounds: `guesses[r]` (or null) a node whose exact distance starts
// the bound; `scratch` of frame.padded doubles. Returns the number of
// distances summed exactly. One per instruction set (projection_filter.h);
// every set gives every node the same bound, so the same candidates.
using ProjectionKernel = long long (*)(const ProjectionFrame& frame, const double* weights,
                                       const double* const* records, std::size_t count, const int* guesses,
                                       double* scratch, int* winners);
long long winnersByProjectionPlain(const ProjectionFrame& frame, const double* weights, const double* const* records,
                                   std::size_t count, const int* guesses, double* scratch, int* winners);
long long winnersByProjectionAvx2(const ProjectionFrame& frame, const double* weights, const double* const* records,
                                  std::size_t count, const int* guesses, double* scratch, int* winners);
long long winnersByProjectionAvx512(const ProjectionFrame& frame, const double* weights, const double* const* records,
                                    std::size_t count, const int* guesses, double* scratch, int* winners);

// The cascade (docs/winner-search.md, "The cascade"): the nodes that the
// projected bounds leave for one record, then the bounds in float on those
// alone, then the exact sum of the few they cannot rule out.
//
// candidatesByProjection: for `record` (boundsApply holds), every node whose
// projected lower bound is not above the starting bound, ascending, into
// `candidates` (room for frame.nodes), their number into `*count`, and the
// starting bound (the exact distance of the node of least lower bound or of
// the guess, `guess` null or a node) into `*bound` and that node into
// `*boundNode`; `scratch` of frame.padded doubles. Returns the number of
// distances summed exactly.
using ProjectionCandidatesKernel = long long (*)(const ProjectionFrame& frame, const double* weights,
                                                 const double* record, const int* guess, double* scratch,
                                                 long long* candidates, std::size_t* count, double* bound,
                                                 long long* boundNode);
long long candidatesByProjectionPlain(const ProjectionFrame& frame, const double* weights, const double* record,
                                      const int* guess, double* scratch, long long* candidates, std::size_t* count,
                                      double* bound, long long* boundNode);
long long candidatesByProjectionAvx2(const ProjectionFrame& frame, const double* weights, const double* record,
                                     const int* guess, double* scratch, long long* candidates, std::size_t* count,
                                     double* bound, long long* boundNode);
long long candidatesByProjectionAvx512(const ProjectionFrame& frame, const double* weights, const double* record,
                                       const int* guess, double* scratch, long long* candidates, std::size_t* count,
                                       double* bound, long long* boundNode);

// The float copy that the cascade's bounds read: node-major rows of
// cascadeRowFloats(DIMENSION) floats, the weights less `centre` (any vector
// at most 2^41 in magnitude; the weights satisfy floatBoundsApply) rounded
// as Lemma 4F rounds them, zero after DIMENSION; one norm per node. For the
// nodes [firstNode, endNode).
constexpr std::size_t cascadeRowFloats(int dimension) { return (static_cast<std::size_t>(dimension) + 7) / 8 * 8; }
using CascadeRowsKernel = void (*)(const double* weights, int dimension, const double* centre, long long firstNode,
                                   long long endNode, float* rows, float* norms);
void packCascadeRowsPlain(const double* weights, int dimension, const double* centre, long long firstNode,
                          long long endNode, float* rows, float* norms);
void packCascadeRowsAvx2(const double* weights, int dimension, const double* centre, long long firstNode,
                         long long endNode, float* rows, float* norms);
void packCascadeRowsAvx512(const double* weights, int dimension, const double* centre, long long firstNode,
                           long long endNode, float* rows, float* norms);

// The winner of `record` among `count` candidates (ascending) that hold its
// winner and every node tied with it (as candidatesByProjection leaves
// them), `bound` the exact distance of node `boundNode` (or +inf and -1),
// which is not summed again: the bounds in
// float on each candidate, then the exact sum of those whose lower end is
// not above the least upper end or exact distance met. Only where the
// bounds in float apply: DIMENSION up to floatBoundsMaxDimension, the record
// and the weights satisfying floatBoundsApply, floatBoundsModeHolds.
// `rows` and `norms` from the set's packCascadeRows with the same centre;
// `converted` room for cascadeRowFloats(DIMENSION) floats. Returns the
// number of distances summed exactly.
using CandidateBoundsKernel = long long (*)(const float* rows, const float* norms, const double* centre,
                                            const double* weights, int dimension, const double* record,
                                            const long long* candidates, std::size_t count, double bound,
                                            long long boundNode, float* converted, int* winner);
long long winnerAmongCandidatesPlain(const float* rows, const float* norms, const double* centre,
                                     const double* weights, int dimension, const double* record,
                                     const long long* candidates, std::size_t count, double bound, long long boundNode,
                                     float* converted, int* winner);
long long winnerAmongCandidatesAvx2(const float* rows, const float* norms, const double* centre,
                                    const double* weights, int dimension, const double* record,
                                    const long long* candidates, std::size_t count, double bound, long long boundNode,
                                    float* converted, int* winner);
long long winnerAmongCandidatesAvx512(const float* rows, const float* norms, const double* centre,
                                      const double* weights, int dimension, const double* record,
                                      const long long* candidates, std::size_t count, double bound,
                                      long long boundNode, float* converted, int* winner);
