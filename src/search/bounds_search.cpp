/*
 * Finds winners by bounds, sending each record it takes to a kernel in float or in double and
 * leaving the others to the direct search. prepare has to run before find: it settles the
 * arithmetic of the call and packs the weights for it. find then works chunk by chunk, and a call
 * in float may still build the weights in double when a record needs them. What the float bounds
 * achieved in one call steers the arithmetic of the next ones.
 */
#include "search/bounds_search.h"

#include "search/search_costs.h"

bool BoundsSearch::appliesTo(const SearchMap& map, const SearchCall&) const {
    const KernelTable& k = map.kernels;
    // The tests on single values come first, so that the weights, nodes times dimension of them,
    // are examined only for a map that passes these.
    if (map.nodes <= 1 || k.winnersByBounds == nullptr || !k.boundsPay || !boundsSupported(k.path) ||
        map.dimension < SearchCosts::leastBoundsDimension)
        return false;
    return boundsApply(map.weights, static_cast<std::size_t>(map.nodes) * static_cast<std::size_t>(map.dimension));
}

bool BoundsSearch::floatFits(const SearchMap& map) const {
    const KernelTable& k = map.kernels;
    if (k.winnersByFloatBounds == nullptr || map.dimension > floatBoundsMaxDimension) return false;
    return floatBoundsModeHolds() &&
           floatBoundsApply(map.weights, static_cast<std::size_t>(map.nodes) * static_cast<std::size_t>(map.dimension));
}

void BoundsSearch::useBoundsArithmetic(BoundsArithmetic chosen) {
    arithmetic = chosen;
    // Drops a wait left by earlier automatic searches, so that a return to automatic tries float
    // at once.
    doubleSearchesLeft = 0;
}

// In automatic the wait goes down by one per call: with 3 left, the next three calls run in double
// and the fourth tries float again. Even alwaysFloat gives way to double when floatFits refuses
// the map.
bool BoundsSearch::prepare(const SearchMap& map, const SearchCall&) {
    inFloat = arithmetic == BoundsArithmetic::alwaysFloat;
    if (arithmetic == BoundsArithmetic::automatic) {
        inFloat = doubleSearchesLeft == 0;
        if (doubleSearchesLeft > 0) --doubleSearchesLeft;
    }
    inFloat = inFloat && floatFits(map);
    // The weights in double belong to one call; the reset makes the next use build them from the
    // current map.
    doublePrepared.reset();
    if (inFloat)
        prepareFloat(map);
    else
        prepareDouble(map);
    return true;
}

// Reached from prepare for a call in double, and from the chunks of find when a call in float
// meets a record for double. The work sits inside ensure, so that later requests in the same call
// use what the first one made.
void BoundsSearch::prepareDouble(const SearchMap& map) {
    doublePrepared.ensure([&] {
        const KernelTable& k = map.kernels;
        // With equal group sizes the packed weights of the direct search serve here too, which
        // saves a second copy.
        if (k.groupNodes == k.boundsGroupNodes) {
            groups = direct.weightsFor(map);
        } else {
            packed.resize(packedSize(map.nodes, map.dimension, k.boundsGroupNodes));
            packWeights(map.weights, map.nodes, map.dimension, k.boundsGroupNodes, packed.data());
            groups = packed.data();
        }
        norms.assign(packedSize(map.nodes, 1, k.boundsGroupNodes), 0.0);
        k.nodeNorms(map.weights, map.nodes, map.dimension, norms.data());
    });
}

void BoundsSearch::prepareFloat(const SearchMap& map) {
    const std::size_t d = static_cast<std::size_t>(map.dimension);
    const long long nodes = map.nodes;
    const KernelTable& k = map.kernels;
    // The centre: the mean of the weights, component by component (any
    // vector of moderate values would do; this one makes the norms in the
    // error term small).
    centre.assign(d, 0.0);
    for (long long n = 0; n < nodes; ++n) {
        const double* w = map.weights + static_cast<std::size_t>(n) * d;
        for (std::size_t c = 0; c < d; ++c) centre[c] += w[c];
    }
    for (double& c : centre) c /= static_cast<double>(nodes);
    const std::size_t floatPadded = packedSize(nodes, 1, k.floatGroupNodes);
    floatPacked.resize(packedSize(nodes, map.dimension, k.floatGroupNodes));
    floatNorms.resize(floatPadded);
    // The padded count covers whole groups, so the division is exact: 10 nodes in groups of 8 take
    // 16 places, which is 2 groups.
    const long long floatGroups = static_cast<long long>(floatPadded) / k.floatGroupNodes;
    const int packing = threadsForWork(static_cast<double>(nodes) * map.dimension, 1 << 16);
#pragma omp parallel if (packing > 1)
    {
        const DefinedArithmetic threadArithmetic;
        const TeamBlock mine = teamBlock(floatGroups, packing);
        // Threads share out whole groups, not nodes, so that no two of them pack the same group.
        for (long long g = mine.first; g < mine.end; ++g)
            k.packFloatWeights(map.weights, nodes, map.dimension, centre.data(), g, g + 1, floatPacked.data(), floatNorms.data());
    }
}

void BoundsSearch::find(const SearchMap& map, const SearchCall& call, SearchTally& tally) {
    const long long nodes = map.nodes;
    const int dimension = map.dimension;
    const std::size_t d = static_cast<std::size_t>(dimension);
    const KernelTable& k = map.kernels;
    const std::size_t padded = packedSize(nodes, 1, k.boundsGroupNodes);
    const std::size_t floatPadded = inFloat ? packedSize(nodes, 1, k.floatGroupNodes) : 0;
    const bool chunkInFloat = inFloat;
    // Decides per record whether the bounds can take it; a record refused here gets its winner
    // from the direct search.
    const auto takes = [d](const double* record) { return boundsApply(record, d); };
    const SearchCounts counts = findTakingSome(
        map, call, distanceWork(map, call), direct, threads, takes,
        [&](const double* const* records, const int* guesses, std::size_t count, int* winners, ThreadScratch& scratch,
            SearchCounts& c) {
            // The records by the way they go: in float, in double.
            const double* way[2][searchChunk];
            int wayGuesses[2][searchChunk];
            // Keeps the position a record had in the chunk, because the kernels see the two ways
            // as separate, closed-up lists.
            std::size_t place[2][searchChunk];
            std::size_t ways[2] = {0, 0};
            for (std::size_t i = 0; i < count; ++i) {
                const int w = chunkInFloat && floatBoundsApply(records[i], d) ? 0 : 1;
                way[w][ways[w]] = records[i];
                // -1 stands for a record without a guess.
                wayGuesses[w][ways[w]] = guesses != nullptr ? guesses[i] : -1;
                place[w][ways[w]++] = i;
            }
            // Serves both ways in turn, so the winners found in float must be copied out before
            // the kernel in double writes here.
            int found[searchChunk];
            // When the whole chunk goes one way its order is unchanged, and the kernel can write
            // straight into winners.
            const bool whole = ways[0] == count || ways[1] == count;
            int* out = whole ? winners : found;
            if (ways[0] > 0) {
                scratch.inFloat.resize(SearchCosts::boundsBlock * boundsSegment(floatPadded));
                scratch.converted.resize(32 * d);
                const long long s = k.winnersByFloatBounds(floatPacked.data(), floatNorms.data(), centre.data(), map.weights,
                                                   nodes, dimension, way[0], wayGuesses[0], ways[0], scratch.inFloat.data(),
                                                   scratch.inFloat.size(), scratch.converted.data(), out);
                c.summed += s;
                // Counted in summed as well: the tally wants the sums of both arithmetics, the
                // choice of arithmetic below only those in float.
                c.summedInFloat += s;
                c.recordsInFloat += static_cast<long long>(ways[0]);
                // If record 1 of four goes in double, the float list holds records 0, 2 and 3, and
                // found[1] belongs in winners[2].
                if (!whole)
                    for (std::size_t i = 0; i < ways[0]; ++i) winners[place[0][i]] = found[i];
            }
            if (ways[1] > 0) {
                // In a call in double the weights are already there from prepare; in a call in
                // float the first such record causes them to be made.
                prepareDouble(map);
                scratch.inDouble.resize(SearchCosts::boundsBlock * boundsSegment(padded));
                c.summed += k.winnersByBounds(groups, map.weights, norms.data(), nodes, dimension, way[1], wayGuesses[1], ways[1],
                                             scratch.inDouble.data(), scratch.inDouble.size(), out);
                if (!whole)
                    for (std::size_t i = 0; i < ways[1]; ++i) winners[place[1][i]] = found[i];
            }
        });
    // The number of record and node pairs that the float bounds had to decide: 1000 records
    // against 400 nodes make 400000.
    const double decidedInFloat = static_cast<double>(counts.recordsInFloat) * static_cast<double>(nodes);
    // Float is given up for a while when too many pairs still had to be summed, more than one in
    // floatCandidateShare. A call in which no record went in float says nothing about it and
    // leaves the choice alone.
    if (arithmetic == BoundsArithmetic::automatic && counts.recordsInFloat > 0 &&
        static_cast<double>(counts.summedInFloat) * SearchCosts::floatCandidateShare > decidedInFloat)
        doubleSearchesLeft = SearchCosts::doubleSearches;
    // Counts every record of the call, including those that the direct search took.
    tally.decided += static_cast<double>(call.count) * static_cast<double>(nodes);
    tally.summed += static_cast<double>(counts.summed);
    tally.decidedInFloat += decidedInFloat;
}
