// The search by partial sums from guesses (docs/winner-search.md, "Partial
// sums"): each record starts with the exact distance of its guess as its
// bound, and the path's winner kernel abandons every node whose partial sum
// passes the bound. Only with guesses: without them the bounds start at +inf
// and come down only group by group, which costs more than it saves
// (measured), so the filter waits for the guesses of a second iteration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/direct_search.h"
#include "search/winner_search.h"

class PartialSumSearch final : public WinnerSearch {
public:
    explicit PartialSumSearch(DirectSearch& direct) : direct(direct) {}
    bool appliesTo(const SearchMap& map, const SearchCall& call) const override;
    bool prepare(const SearchMap& map, const SearchCall& call) override;
    void find(const SearchMap& map, const SearchCall& call, SearchTally& tally) override;

private:
    DirectSearch& direct;  // whose packed weights the kernel reads
    // The records in the order of their guesses, their bounds and winners.
    std::vector<std::size_t> start;
    std::vector<std::uint32_t> order;
    std::vector<int> guessed;
    std::vector<const double*> sorted;
    std::vector<double> bounds;
    std::vector<int> found;
};
