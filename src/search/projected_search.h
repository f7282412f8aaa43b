// The search by projected bounds (docs/winner-search.md, "Projected
// bounds") for vectors of many components, where the map's weights are all
// finite and at most 1e100: a lower bound on every node's distance from a
// few projections, then an exact sum of the nodes it cannot rule out.
// Records beyond those limits go to the direct search. It keeps its basis
// from call to call (projection_basis.h) and turns a call down where a
// sample of its records shows that the bounds would not pay on this map.
#pragma once

#include <cstddef>
#include <vector>

#include "kernels/projection_bounds.h"
#include "search/direct_search.h"
#include "search/winner_search.h"

class ProjectedSearch final : public WinnerSearch {
public:
    explicit ProjectedSearch(DirectSearch& direct) : direct(direct) {}
    bool appliesTo(const SearchMap& map, const SearchCall& call) const override;
    bool prepare(const SearchMap& map, const SearchCall& call) override;
    void find(const SearchMap& map, const SearchCall& call, SearchTally& tally) override;

private:
    // Whether a sample of the call's records, spread over it, sums few
    // enough distances exactly for the bounds to pay.
    bool samplePays(const SearchMap& map, const SearchCall& call);

    DirectSearch& direct;
    std::vector<double> basis;
    ProjectionFrame frame;
    // Each thread's room for the nodes' lower bounds.
    std::vector<std::vector<double>> threads;
};
