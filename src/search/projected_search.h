// The search by projected bounds (docs/winner-search.md, "Projected
// bounds") for vectors of many components, where the map's weights are all
// finite and at most 1e100: a lower bound on every node's distance from a
// few projections, then an exact sum of the nodes it cannot rule out; or,
// for the records that the bounds in float take, the cascade: the bounds in
// float on the projection's candidates, then the exact sum of the few they
// leave (docs/winner-search.md, "The cascade"). Records beyond the limits of
// the projected bounds go to the direct search. It keeps its basis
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

    // Whether the cascade takes the records that the bounds in float take:
    // the path's bounds in float pay and apply to the map (the weights and
    // the process's rounding as Lemma 4F needs them); then its float copy of
    // the weights less their mean.
    bool cascadeFits(const SearchMap& map) const;
    void prepareCascade(const SearchMap& map);

    DirectSearch& direct;
    std::vector<double> basis;
    ProjectionFrame frame;
    bool inCascade = false;  // of this call
    std::vector<double> centre;
    std::vector<float> rows, norms;
    // Each thread's room for the nodes' lower bounds, the candidates and a
    // record in float.
    struct ThreadScratch {
        std::vector<double> lower;
        std::vector<long long> candidates;
        std::vector<float> converted;
    };
    std::vector<ThreadScratch> threads;
};
