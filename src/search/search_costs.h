// The cost model of the winner searches: where each search pays, in one
// place. The chooser (search_chooser.h) tries the searches in its order;
// each reads here from where on it is worth trying. The figures were
// measured with somtrain-bench; they change only the speed, never a winner.
#pragma once

#include <cstddef>

#include "kernels/distance.h"
#include "kernels/projection_bounds.h"

struct SearchCosts {
    // Below this many components a look at the partial sums costs about what
    // it could save (a kernel looks every eight components).
    static constexpr int leastPartialSumDimension = 12;

    // The search by bounds pays from this many components on (measured: at
    // 8 it ran at 0.6-0.9 times the direct search, at 16 at 1.2 times).
    static constexpr int leastBoundsDimension = 12;

    // The fewest components from which the search by projected bounds is
    // tried: its pass over the nodes costs some 3k + 12 operations per node
    // for a basis of k rows, in lanes of four doubles, where the search by
    // bounds in float takes one per component in lanes of eight.
    static constexpr int leastProjectionDimension = 16 * projectionRows;

    // The search by projected bounds pays where it sums few distances
    // exactly, as a sample of this many records spread over the call shows
    // (else the search goes by the bounds). Measured at 784 components
    // against the search by bounds in float: an exact sum of a candidate
    // costs some 12 times a node's share of it, the pass over the nodes'
    // images some 120 components' worth per node; so it pays on large maps
    // of long vectors.
    static constexpr std::size_t projectionSample = 64;
    static double projectionShare(int dimension) { return (1.0 - 128.0 / dimension) / 12.0; }

    // The search by bounds keeps a segment's lower ends for each record of
    // a block of records that share a pass over the weights: a thread's room
    // for them (2 MB), and the records of a block (a chunk's). A block of
    // few records would not pay (a map of 250000 nodes, four records a
    // block, ran at a quarter of the direct search's speed: it streams the
    // whole map for every four records); a segment is at most
    // 2 x boundsSegmentNodes nodes, so every map has room for a whole block.
    static constexpr std::size_t boundsScratch = std::size_t{1} << 18;
    static constexpr std::size_t boundsBlock = 32;
    static_assert(boundsBlock * 2 * boundsSegmentNodes <= boundsScratch);

    // The search by bounds goes in float unless the last search in float
    // let more than one pair in floatCandidateShare through to the exact sum
    // (then a candidate costs more than the float lanes save); then in
    // double for the next doubleSearches searches, and in float again, since
    // the map changes as it trains.
    static constexpr double floatCandidateShare = 64;
    static constexpr int doubleSearches = 8;
};
