/*
 * Offers a call to the filtered searches in the order the constructor lists them and falls back to
 * the direct search. They all hold a reference to the one `direct` member, so weights packed while
 * one search prepares are reused by the next.
 */
#include "search/search_chooser.h"

#include "search/bounds_search.h"
#include "search/partial_sum_search.h"
#include "search/projected_search.h"

SearchChooser::SearchChooser() {
    // Long vectors on large maps first, then the bounds on the dot-product
    // form, then the partial sums from guesses.
    filtered.push_back(std::make_unique<ProjectedSearch>(direct));
    filtered.push_back(std::make_unique<BoundsSearch>(direct));
    filtered.push_back(std::make_unique<PartialSumSearch>(direct));
}

void SearchChooser::find(const SearchMap& map, const SearchCall& call, EngineMethod method, SearchTally& tally) {
    // Needed even for the same map: its weights may have changed since the last call, leaving the
    // packed copy stale.
    direct.forgetWeights();
    if (method == EngineMethod::filtered)
        for (const auto& search : filtered)
            if (search->appliesTo(map, call) && search->prepare(map, call)) {
                search->find(map, call, tally);
                return;
            }
    direct.prepare(map, call);
    direct.find(map, call, tally);
}

void SearchChooser::useBoundsArithmetic(BoundsArithmetic arithmetic) {
    for (const auto& search : filtered) search->useBoundsArithmetic(arithmetic);
}
