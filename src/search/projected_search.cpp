/*
 * Finds winners by bounding distances with a few projections and summing exactly only the nodes
 * left over. prepare refreshes the basis, builds the frame from it, projects the nodes and tries
 * the kernel on a sample; where that pays, it may also pack a float copy of the weights. find
 * reads the frame, the float rows and inCascade, so it depends on a prepare that returned true for
 * the same map. Records outside the bounds' limits go through findTakingSome to the shared direct
 * search.
 */
#include "search/projected_search.h"

#include <algorithm>

#include "defined_arithmetic.h"
#include "projection_basis.h"
#include "search/search_costs.h"
#include "work_split.h"

bool ProjectedSearch::appliesTo(const SearchMap& map, const SearchCall&) const {
    if (map.kernels.winnersByProjection == nullptr || !boundsSupported(map.kernels.path) ||
        map.dimension < SearchCosts::leastProjectionDimension || map.nodes <= 2 * projectionRows)
        return false;
    // Comes last because it covers all nodes x dimension weights, where the tests above only
    // compare sizes.
    return boundsApply(map.weights, static_cast<std::size_t>(map.nodes) * static_cast<std::size_t>(map.dimension));
}

bool ProjectedSearch::prepare(const SearchMap& map, const SearchCall& call) {
    const long long nodes = map.nodes;
    updateProjectionBasis(map.weights, nodes, map.dimension, projectionRows, basis);
    if (!buildProjectionFrame(map.weights, nodes, map.dimension, basis, frame)) {
        // The basis outlives the call, so one that gave no frame is dropped rather than handed to
        // the next updateProjectionBasis.
        basis.clear();
        return false;
    }
    // Nodes are shared out in blocks of 64, the last cut short by std::min: 130 nodes make 3
    // parts, starting at 0, 64 and 128.
    const long long parts = (nodes + 63) / 64;
    const int projecting = threadsForWork(static_cast<double>(nodes) * map.dimension * projectionRows, 1 << 18);
#pragma omp parallel if (projecting > 1)
    {
        const DefinedArithmetic threadArithmetic;
        const TeamBlock mine = teamBlock(parts, projecting);
        for (long long p = mine.first; p < mine.end; ++p) map.kernels.projectNodes(frame, map.weights, p * 64, std::min(nodes, (p + 1) * 64));
    }
    // The sample runs the projection kernel itself, so it needs the nodes projected above; it
    // precedes the cascade so that a declined call never pays for the float copy.
    if (!samplePays(map, call)) return false;
    inCascade = cascadeFits(map);
    if (inCascade) prepareCascade(map);
    return true;
}

bool ProjectedSearch::cascadeFits(const SearchMap& map) const {
    const KernelTable& k = map.kernels;
    if (k.winnerAmongCandidates == nullptr || !k.boundsPay || map.dimension > floatBoundsMaxDimension) return false;
    return floatBoundsModeHolds() &&
           floatBoundsApply(map.weights, static_cast<std::size_t>(map.nodes) * static_cast<std::size_t>(map.dimension));
}

void ProjectedSearch::prepareCascade(const SearchMap& map) {
    const std::size_t d = static_cast<std::size_t>(map.dimension);
    const long long nodes = map.nodes;
    // The centre: the mean of the weights, as the search by bounds in float
    // takes it.
    centre.assign(d, 0.0);
    for (long long n = 0; n < nodes; ++n) {
        const double* w = map.weights + static_cast<std::size_t>(n) * d;
        for (std::size_t c = 0; c < d; ++c) centre[c] += w[c];
    }
    for (double& c : centre) c /= static_cast<double>(nodes);
    rows.resize(static_cast<std::size_t>(nodes) * cascadeRowFloats(map.dimension));
    norms.resize(static_cast<std::size_t>(nodes));
    const long long parts = (nodes + 63) / 64;
    const int packing = threadsForWork(static_cast<double>(nodes) * map.dimension, 1 << 16);
#pragma omp parallel if (packing > 1)
    {
        const DefinedArithmetic threadArithmetic;
        const TeamBlock mine = teamBlock(parts, packing);
        for (long long p = mine.first; p < mine.end; ++p)
            map.kernels.packCascadeRows(map.weights, map.dimension, centre.data(), p * 64,
                                        std::min(nodes, (p + 1) * 64), rows.data(), norms.data());
    }
}

// At 784 components the share is about 0.0697, so 64 sampled records on 1000 nodes may sum at most
// 4462 distances. If no sampled record is within the bounds' limits, both sides are 0 and the
// search is accepted.
bool ProjectedSearch::samplePays(const SearchMap& map, const SearchCall& call) {
    const std::size_t d = static_cast<std::size_t>(map.dimension);
    std::vector<double> scratch(frame.padded);
    const std::size_t samples = std::min<std::size_t>(call.count, SearchCosts::projectionSample);
    long long sampled = 0;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        // Spreads the sample over the call: 1000 records give 0, 15, 31 and so on up to 984.
        const std::size_t r = i * call.count / samples;
        if (!boundsApply(call.records[r], d)) continue;
        // A local takes the winner because call.guesses may be the same array as call.winners, and
        // the guesses are still needed by the search that runs.
        int winner = 0;
        sampled += map.kernels.winnersByProjection(frame, map.weights, call.records + r, 1,
                                                  call.guesses != nullptr ? call.guesses + r : nullptr,
                                                  scratch.data(), &winner);
        ++taken;
    }
    return static_cast<double>(sampled) <= SearchCosts::projectionShare(map.dimension) * static_cast<double>(taken) *
                                               static_cast<double>(map.nodes);
}

void ProjectedSearch::find(const SearchMap& map, const SearchCall& call, SearchTally& tally) {
    const std::size_t d = static_cast<std::size_t>(map.dimension);
    const ProjectionKernel byProjection = map.kernels.winnersByProjection;
    const double work = static_cast<double>(call.count) * static_cast<double>(map.nodes) * (projectionRows + 4);
    const auto takes = [d](const double* record) { return boundsApply(record, d); };
    const KernelTable& k = map.kernels;
    const bool cascade = inCascade;
    const SearchCounts counts = findTakingSome(
        map, call, work, direct, threads, takes,
        [&](const double* const* records, const int* guesses, std::size_t count, int* winners,
            ThreadScratch& scratch, SearchCounts& c) {
            scratch.lower.resize(frame.padded);
            c.projected += static_cast<long long>(count);
            if (!cascade) {
                c.summed += byProjection(frame, map.weights, records, count, guesses, scratch.lower.data(), winners);
                return;
            }
            scratch.candidates.resize(static_cast<std::size_t>(map.nodes));
            scratch.converted.resize(cascadeRowFloats(map.dimension));
            for (std::size_t r = 0; r < count; ++r) {
                const int* guess = guesses != nullptr ? guesses + r : nullptr;
                // A record can pass boundsApply yet fail the float limits; the projection kernel
                // then decides it alone, without the float rows.
                if (!floatBoundsApply(records[r], d)) {
                    c.summed += byProjection(frame, map.weights, records + r, 1, guess, scratch.lower.data(),
                                             winners + r);
                    continue;
                }
                // The first kernel fills these in, and the second starts from them: its
                // candidates, the bound so far and the node that bound belongs to.
                std::size_t candidates = 0;
                double bound = 0.0;
                long long boundNode = -1;
                c.summed += k.candidatesByProjection(frame, map.weights, records[r], guess, scratch.lower.data(),
                                                     scratch.candidates.data(), &candidates, &bound, &boundNode);
                c.summed += k.winnerAmongCandidates(rows.data(), norms.data(), centre.data(), map.weights,
                                                    map.dimension, records[r], scratch.candidates.data(), candidates,
                                                    bound, boundNode, scratch.converted.data(), winners + r);
            }
        });
    // Every pair counts as decided, including those of records handed to the direct search, whose
    // sums are already in counts.summed; projected covers only the records this search took.
    tally.decided += static_cast<double>(call.count) * static_cast<double>(map.nodes);
    tally.summed += static_cast<double>(counts.summed);
    tally.projected += static_cast<double>(counts.projected);
}
