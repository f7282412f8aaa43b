// Winner-search kernels: for each record, the node of the map at the smallest
// squared Euclidean distance, by the rule of selectNode.
//
// Every kernel forms each node's distance exactly as the reference scan
// does: starting from 0.0, for k = 0, 1, ... it subtracts the weight from the
// record component, squares the difference and adds it, each operation
// rounded on its own. The vector kernels give each node a lane of its own, so
// lanes never mix and every sum keeps its order; they differ from the plain
// kernel only in how many nodes and records they take at a time.
//
// The winner is the first node in row-major order whose distance no other
// node's distance is smaller than, NaN distances never winning, except that a
// NaN distance at node 0 makes node 0 the winner (the scan starts from node
// 0's distance and replaces it only by one that it is strictly greater than).
//
// Abandoning a node (docs/winner-search.md, "Partial sums"): a kernel given
// a bound per record may stop summing a node other than node 0 once its
// partial sum is greater than the bound, where the bound is the distance of
// some node of the map (or +inf). The partial sums of non-negative rounded
// squares never decrease, so such a node's distance is greater than that
// node's, or NaN: it cannot win. Node 0 is always summed to the end, since
// a NaN in a later component would make it the winner.
//
// One file per instruction set; only the file of that set is compiled for it,
// and the engine calls it only where the processor has it.
#pragma once

#include <cstddef>

// The instruction sets the winner search can run on, narrowest first.
enum class DistancePath { plain, avx2, avx512 };

// The squared distance exactly as the scan forms it: from 0.0, for k upward,
// d = a[k] - b[k] and sum = sum + d * d, each operation rounded on its own.
double squaredDistance(const double* a, const double* b, int dimension);

// The runner-up of `record`: the best node other than `winner`, by the scan's
// rule over the remaining nodes in row-major order (the first of them takes
// the running minimum without comparison, so a NaN there keeps it). -1 when
// no other node exists. Weights node-major as the map store holds them.
// Nodes are abandoned as described above, against the running minimum.
long long runnerUpPlain(const double* weights, long long nodes, int dimension, const double* record,
                        long long winner);

// A winner kernel. `weights` as the kernel reads them (node-major for the
// plain kernel, packed for the vector kernels). `bounds` is null, or holds
// for each record a bound as above (+inf for none); the kernel lowers it to
// the smallest distance it meets. Returns the number of record-node
// distances it summed to the end.
using WinnerKernel = long long (*)(const double* weights, long long nodes, int dimension,
                                   const double* const* records, std::size_t count, double* bounds, int* winners);

long long winnersPlain(const double* weights, long long nodes, int dimension, const double* const* records,
                       std::size_t count, double* bounds, int* winners);
long long winnersAvx2(const double* packed, long long nodes, int dimension, const double* const* records,
                      std::size_t count, double* bounds, int* winners);
long long winnersAvx512(const double* packed, long long nodes, int dimension, const double* const* records,
                        std::size_t count, double* bounds, int* winners);

// The vector kernels read the weights packed: the nodes in groups of a fixed
// number (a few vector widths), each group component-major (for each
// component k, the group's nodes side by side), groups one after another.
// Nodes past the end of the map pad the last group with NaN weights, so that
// they never win.
constexpr long long groupNodesAvx2 = 8;
constexpr long long groupNodesAvx512 = 32;

// The search by proven bounds (docs/winner-search.md, "Dot-product bounds"),
// with fused multiply-adds, one file per instruction set, the search itself
// written once (bounds_filter.h): `packed` the weights packed in groups of
// the set's boundsGroupNodes (for AVX2 and plain groupNodesAvx2, for
// AVX-512 groupNodesAvx512: the packing of its winner kernel), `weights`
// node-major, `norms` from the set's nodeNorms (one per packed node; the
// padding ones any value), `guesses` a node for each record (any value; on
// a map of several segments, one of the map's nodes starts the record's
// limit) or null, `scratch` of
// `scratchSize` doubles, at least 4 x boundsSegment(packedSize(nodes, 1,
// groups)) (more lets more records share a pass). Only for records and
// weights for which boundsApply holds. Returns the number of distances
// summed exactly. Every set gives every node the same interval and every
// record the same limits, so the same candidates.
bool boundsApply(const double* values, std::size_t count);

// The nodes whose intervals the searches by bounds form before they sum the
// candidates among them: the whole map up to twice boundsSegmentNodes, else
// segments of boundsSegmentNodes; whole groups of every set's packing (8,
// 32, 24 and 48 nodes), so that the limits are the same on every set.
constexpr std::size_t boundsSegmentNodes = 1536;
inline std::size_t boundsSegment(std::size_t padded) {
    return padded <= 2 * boundsSegmentNodes ? padded : boundsSegmentNodes;
}
using NodeNormsKernel = void (*)(const double* weights, long long nodes, int dimension, double* norms);
using BoundsKernel = long long (*)(const double* packed, const double* weights, const double* norms, long long nodes,
                                   int dimension, const double* const* records, const int* guesses, std::size_t count, double* scratch,
                                   std::size_t scratchSize, int* winners);
void nodeNormsAvx2(const double* weights, long long nodes, int dimension, double* norms);
void nodeNormsAvx512(const double* weights, long long nodes, int dimension, double* norms);
void nodeNormsPlain(const double* weights, long long nodes, int dimension, double* norms);
long long winnersByBoundsAvx2(const double* packed, const double* weights, const double* norms, long long nodes,
                              int dimension, const double* const* records, const int* guesses, std::size_t count, double* scratch,
                              std::size_t scratchSize, int* winners);
long long winnersByBoundsAvx512(const double* packed, const double* weights, const double* norms, long long nodes,
                                int dimension, const double* const* records, const int* guesses, std::size_t count, double* scratch,
                                std::size_t scratchSize, int* winners);
long long winnersByBoundsPlain(const double* packed, const double* weights, const double* norms, long long nodes,
                               int dimension, const double* const* records, const int* guesses, std::size_t count, double* scratch,
                               std::size_t scratchSize, int* winners);

// The search by proven bounds in float (docs/winner-search.md, "Bounds in
// float"), with fused multiply-adds, one file per instruction set. `centre`
// is any vector of DIMENSION doubles at most 2^41 in magnitude (the engine
// takes the mean of the weights); the set's packFloatWeights rounds the
// weights less the centre to float into `packed` (groups of the set's
// floatGroupNodes: groupNodesFloat for AVX2 and plain,
// groupNodesFloatAvx512 for AVX-512; component-major, NaN padding;
// packedSize(nodes, dimension, groups) floats) and gives their norms (one
// per packed node), for the groups [firstGroup, endGroup). The kernel reads
// `weights` node-major for the exact sums, `scratch` of `scratchSize`
// floats, at least 4 x boundsSegment(packedSize(nodes, 1, groups)), and `converted`, room
// for 32 x DIMENSION floats, where it rounds the records of a block;
// `guesses` as for the bounds in double. Only
// for DIMENSION up to floatBoundsMaxDimension, records and weights for
// which floatBoundsApply holds, and where floatBoundsModeHolds. Returns the
// number of distances summed exactly.
constexpr long long groupNodesFloat = 24;
constexpr long long groupNodesFloatAvx512 = 48;
constexpr int floatBoundsMaxDimension = 4096;
bool floatBoundsApply(const double* values, std::size_t count);
bool floatBoundsModeHolds();
using FloatPackKernel = void (*)(const double* weights, long long nodes, int dimension, const double* centre,
                                 long long firstGroup, long long endGroup, float* packed, float* norms);
using FloatBoundsKernel = long long (*)(const float* packed, const float* norms, const double* centre,
                                        const double* weights, long long nodes, int dimension,
                                        const double* const* records, const int* guesses, std::size_t count, float* scratch,
                                        std::size_t scratchSize, float* converted, int* winners);
void packFloatWeightsAvx2(const double* weights, long long nodes, int dimension, const double* centre,
                          long long firstGroup, long long endGroup, float* packed, float* norms);
void packFloatWeightsAvx512(const double* weights, long long nodes, int dimension, const double* centre,
                            long long firstGroup, long long endGroup, float* packed, float* norms);
void packFloatWeightsPlain(const double* weights, long long nodes, int dimension, const double* centre,
                           long long firstGroup, long long endGroup, float* packed, float* norms);
long long winnersByFloatBoundsAvx2(const float* packed, const float* norms, const double* centre,
                                   const double* weights, long long nodes, int dimension,
                                   const double* const* records, const int* guesses, std::size_t count, float* scratch,
                                   std::size_t scratchSize, float* converted, int* winners);
long long winnersByFloatBoundsAvx512(const float* packed, const float* norms, const double* centre,
                                     const double* weights, long long nodes, int dimension,
                                     const double* const* records, const int* guesses, std::size_t count, float* scratch,
                                     std::size_t scratchSize, float* converted, int* winners);
long long winnersByFloatBoundsPlain(const float* packed, const float* norms, const double* centre,
                                    const double* weights, long long nodes, int dimension,
                                    const double* const* records, const int* guesses, std::size_t count, float* scratch,
                                    std::size_t scratchSize, float* converted, int* winners);

// Doubles of the packed copy, and the packing itself.
std::size_t packedSize(long long nodes, int dimension, long long groupNodes);
void packWeights(const double* weights, long long nodes, int dimension, long long groupNodes, double* packed);

// The lane merge of the vector kernels: of `lanes` (key, node) pairs, each
// lane's best, the node of the smallest key, the smallest node among equal
// keys.
long long firstSmallestKey(const long long* keys, const long long* nodes, int lanes);
