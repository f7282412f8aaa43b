/*
 * Sums every record's distance to every node with the path's winner kernel, either for a whole
 * call in parallel chunks or, through findSome, for a batch on the calling thread. Both routes
 * read the weights through weightsFor, which packs them at most once between two resets.
 */
#include "search/direct_search.h"

const double* DirectSearch::weightsFor(const SearchMap& map) {
    packing.ensure([&] {
        weights = map.weights;
        // With no grouping the kernel reads the map's own weights, so `weights` then borrows
        // memory that the map must keep alive.
        if (map.kernels.groupNodes == 0) return;
        packed.resize(packedSize(map.nodes, map.dimension, map.kernels.groupNodes));
        packWeights(map.weights, map.nodes, map.dimension, map.kernels.groupNodes, packed.data());
        weights = packed.data();
    });
    return weights;
}

bool DirectSearch::prepare(const SearchMap& map, const SearchCall&) {
    weightsFor(map);
    return true;
}

long long DirectSearch::findSome(const SearchMap& map, const double* const* records, std::size_t count, int* winners) {
    map.kernels.winners(weightsFor(map), map.nodes, map.dimension, records, count, nullptr, winners);
    return static_cast<long long>(count) * map.nodes;
}

void DirectSearch::find(const SearchMap& map, const SearchCall& call, SearchTally& tally) {
    struct Stateless {};
    std::vector<Stateless> states;
    const SearchCounts counts =
        forEachChunk(call, distanceWork(map, call), states,
                     [&](std::size_t first, std::size_t taken, Stateless&, SearchCounts& c) {
                         c.summed += findSome(map, call.records + first, taken, call.winners + first);
                     });
    tally.decided += static_cast<double>(call.count) * static_cast<double>(map.nodes);
    tally.summed += static_cast<double>(counts.summed);
}
