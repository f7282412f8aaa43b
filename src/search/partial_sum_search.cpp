#include "search/partial_sum_search.h"

#include "search/search_costs.h"

namespace {

// The records of each winner, in the order given (a stable counting sort):
// the records of node n are order[start[n]] .. order[start[n + 1] - 1].
void orderByWinner(std::size_t count, const int* winners, long long nodes, std::vector<std::size_t>& start,
                   std::vector<std::uint32_t>& order) {
    start.assign(static_cast<std::size_t>(nodes) + 1, 0);
    for (std::size_t r = 0; r < count; ++r) ++start[static_cast<std::size_t>(winners[r]) + 1];
    for (std::size_t n = 0; n < static_cast<std::size_t>(nodes); ++n) start[n + 1] += start[n];
    order.resize(count);  // a file holds fewer than 2^31 records
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t r = 0; r < count; ++r)
        order[next[static_cast<std::size_t>(winners[r])]++] = static_cast<std::uint32_t>(r);
}

}  // namespace

bool PartialSumSearch::appliesTo(const SearchMap& map, const SearchCall& call) const {
    return call.guesses != nullptr && map.dimension >= SearchCosts::leastPartialSumDimension && map.nodes > 1;
}

bool PartialSumSearch::prepare(const SearchMap& map, const SearchCall&) {
    direct.weightsFor(map);
    return true;
}

// The records go to the kernel in the order of their guesses, so that the
// records of a tile lie near each other and their nodes tend to be
// abandoned together.
void PartialSumSearch::find(const SearchMap& map, const SearchCall& call, SearchTally& tally) {
    const std::size_t count = call.count;
    const long long nodes = map.nodes;
    const int* guesses = call.guesses;
    guessed.resize(count);
    // Records without a guess go with those guessing node 0.
    for (std::size_t r = 0; r < count; ++r) guessed[r] = guesses[r] >= 0 && guesses[r] < nodes ? guesses[r] : 0;
    orderByWinner(count, guessed.data(), nodes, start, order);
    sorted.resize(count);
    bounds.resize(count);
    found.resize(count);
    const std::size_t d = static_cast<std::size_t>(map.dimension);
    const double* weights = direct.weightsFor(map);
    struct Stateless {};
    std::vector<Stateless> states;
    // One parallel loop: each work item finds its records' bounds, then
    // their winners.
    const SearchCounts counts =
        forEachChunk(call, distanceWork(map, call), states,
                     [&](std::size_t first, std::size_t taken, Stateless&, SearchCounts& c) {
                         for (std::size_t i = first; i < first + taken; ++i) {
                             const std::size_t r = order[i];
                             sorted[i] = call.records[r];
                             double bound = __builtin_inf();
                             if (guesses[r] >= 0 && guesses[r] < nodes) {
                                 // The guess's distance, exactly as the scan
                                 // forms it; a NaN is no bound.
                                 const double guess = squaredDistance(
                                     call.records[r], map.weights + static_cast<std::size_t>(guesses[r]) * d,
                                     map.dimension);
                                 if (guess < bound) bound = guess;
                             }
                             bounds[i] = bound;
                         }
                         c.summed += map.kernels.winners(weights, nodes, map.dimension, sorted.data() + first, taken,
                                                         bounds.data() + first, found.data() + first);
                     });
    for (std::size_t i = 0; i < count; ++i) call.winners[order[i]] = found[i];
    tally.decided += static_cast<double>(count) * static_cast<double>(nodes);
    tally.summed += static_cast<double>(counts.summed);
}
