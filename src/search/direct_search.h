// The direct search: every record's distance to every node summed in full by
// the path's winner kernel. It applies everywhere, and it takes the records
// that another search's bounds cannot (huge or non-finite values):
// findTakingSome below is that hand-over, written once for all of them.
#pragma once

#include <cstddef>
#include <vector>

#include "search/search_chunks.h"
#include "search/winner_search.h"

class DirectSearch final : public WinnerSearch {
public:
    bool appliesTo(const SearchMap&, const SearchCall&) const override { return true; }
    bool prepare(const SearchMap& map, const SearchCall& call) override;
    void find(const SearchMap& map, const SearchCall& call, SearchTally& tally) override;

    // Forgets the weights of the last call: the next weightsFor packs anew.
    // At the start of every call.
    void forgetWeights() { packing.reset(); }

    // The weights as the path's winner kernel reads them, packed at the
    // first asking after forgetWeights; any thread may ask.
    const double* weightsFor(const SearchMap& map);

    // The winners of `count` records on the calling thread. Returns the
    // distances summed: all of them.
    long long findSome(const SearchMap& map, const double* const* records, std::size_t count, int* winners);

private:
    std::vector<double> packed;
    const double* weights = nullptr;
    MadeOnce packing;
};

// As forEachChunk, for a search that takes only the records for which
// takes(record) holds: find(records, guesses, count, winners, state, counts)
// gets those of a chunk (the chunk in place where it takes all of them, with
// guesses null where the call has none), `direct` the others. find may read
// a record's guess after it wrote an earlier record's winner, never after
// its own.
template <class State, class Takes, class Find>
SearchCounts findTakingSome(const SearchMap& map, const SearchCall& call, double work, DirectSearch& direct,
                            std::vector<State>& states, Takes takes, Find find) {
    return forEachChunk(call, work, states, [&](std::size_t first, std::size_t taken, State& state, SearchCounts& c) {
        const double* const* records = call.records + first;
        const int* guesses = call.guesses != nullptr ? call.guesses + first : nullptr;
        int* winners = call.winners + first;
        const double* taking[searchChunk];
        const double* leaving[searchChunk];
        int takingGuesses[searchChunk];
        std::size_t takingPlace[searchChunk], leavingPlace[searchChunk];
        std::size_t took = 0, left = 0;
        for (std::size_t i = 0; i < taken; ++i) {
            if (takes(records[i])) {
                takingGuesses[took] = guesses != nullptr ? guesses[i] : -1;
                taking[took] = records[i];
                takingPlace[took++] = i;
            } else {
                leaving[left] = records[i];
                leavingPlace[left++] = i;
            }
        }
        if (left == 0) {
            find(records, guesses, taken, winners, state, c);
            return;
        }
        int found[searchChunk];
        if (took > 0) {
            find(taking, guesses != nullptr ? takingGuesses : nullptr, took, found, state, c);
            for (std::size_t i = 0; i < took; ++i) winners[takingPlace[i]] = found[i];
        }
        c.summed += direct.findSome(map, leaving, left, found);
        for (std::size_t i = 0; i < left; ++i) winners[leavingPlace[i]] = found[i];
    });
}
