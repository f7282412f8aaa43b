// Which winner search takes a call: the searches by bounds in their order,
// the first that applies on the engine's path and is ready after preparing
// taking it, and the direct search where none does (or where the direct
// method is asked for). The figures that decide where a search pays are in
// search_costs.h.
//
// A new search is a type of its own (winner_search.h) in a file of its own,
// and one line below in SearchChooser's constructor that puts it in the
// order.
#pragma once

#include <memory>
#include <vector>

#include "search/direct_search.h"
#include "search/winner_search.h"

class SearchChooser {
public:
    SearchChooser();

    // The winners of the call's records (a map of at least one node, at
    // least one record), by `method`; what the search counted goes to
    // `tally`.
    void find(const SearchMap& map, const SearchCall& call, EngineMethod method, SearchTally& tally);

    // The arithmetic of the searches that have a choice of it.
    void useBoundsArithmetic(BoundsArithmetic arithmetic);

private:
    DirectSearch direct;
    std::vector<std::unique_ptr<WinnerSearch>> filtered;  // in the order tried
};
