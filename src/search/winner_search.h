// One way of finding the winners of a call's records: what every winner
// search of the engine is, whatever its arithmetic (the searches of
// docs/winner-search.md; search_chooser.h picks one per call).
//
// A search says where it applies (its kernels on the engine's path, the
// map's size and values), makes itself ready for the map (packs the weights,
// builds its basis; it may still turn the call down there, after a closer
// look), and then finds the winner of every record by the rule of selectNode.
// It owns all it keeps from call to call: scratch, basis, its choice of
// arithmetic. Every search gives the same winners.
#pragma once

#include <cstddef>

#include "engine.h"
#include "kernels/kernel_table.h"

// The map of a call, as the searches see it.
struct SearchMap {
    const double* weights;  // node-major, as the map store holds them
    long long nodes;
    int dimension;
    const KernelTable& kernels;  // the engine's path
};

// The records of a call and where their winners go.
struct SearchCall {
    const double* const* records;
    std::size_t count;
    // A node per record to start from, or null; a guess outside [0, nodes)
    // is no guess. May be `winners`: a search reads a record's guess before
    // it writes that record's winner.
    const int* guesses;
    int* winners;
};

class WinnerSearch {
public:
    virtual ~WinnerSearch() = default;

    // Whether the search can take this call on the map's path and is worth
    // trying (a cheap look: sizes, kernels, the weights' range).
    virtual bool appliesTo(const SearchMap& map, const SearchCall& call) const = 0;

    // Makes the search ready for the map as it is now; false where it turns
    // the call down after all (then another search takes it).
    virtual bool prepare(const SearchMap& map, const SearchCall& call) = 0;

    // The winners of all the call's records, with what it counted added to
    // `tally`; after a prepare that returned true.
    virtual void find(const SearchMap& map, const SearchCall& call, SearchTally& tally) = 0;

    // The arithmetic the caller asks of searches that have a choice of it.
    virtual void useBoundsArithmetic(BoundsArithmetic) {}
};
