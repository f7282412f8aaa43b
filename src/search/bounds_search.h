// The search by proven bounds on the dot-product form of the distance
// (docs/winner-search.md, "Dot-product bounds" and "Bounds in float"), where
// the map's weights are all finite and at most 1e100. Its arithmetic is its
// own choice, call by call: in float where the records and the map are at
// most 2^40, in double where they are at most 1e100; records beyond both go
// to the direct search. A record's guess, where the call has guesses,
// starts its limit.
#pragma once

#include <cstddef>
#include <vector>

#include "search/direct_search.h"
#include "search/search_chunks.h"
#include "search/winner_search.h"

class BoundsSearch final : public WinnerSearch {
public:
    explicit BoundsSearch(DirectSearch& direct) : direct(direct) {}
    bool appliesTo(const SearchMap& map, const SearchCall& call) const override;
    bool prepare(const SearchMap& map, const SearchCall& call) override;
    void find(const SearchMap& map, const SearchCall& call, SearchTally& tally) override;
    void useBoundsArithmetic(BoundsArithmetic chosen) override;

private:
    // Whether the bounds in float apply to this map: the path has them, and
    // the weights and the process's rounding are as Lemma 4F needs them.
    bool floatFits(const SearchMap& map) const;
    // The weights as the kernels in double read them (packed and their
    // norms); made only when a record goes by them (in a search in float,
    // few or none do).
    void prepareDouble(const SearchMap& map);
    void prepareFloat(const SearchMap& map);

    DirectSearch& direct;

    // The choice of arithmetic: asked for by the caller, and in automatic
    // the searches left in double before float is tried again.
    BoundsArithmetic arithmetic = BoundsArithmetic::automatic;
    int doubleSearchesLeft = 0;
    bool inFloat = false;  // of this call

    // In double: the weights packed in the kernel's groups (those of the
    // direct search where the groups are the same), the nodes' norms.
    MadeOnce doublePrepared;
    const double* groups = nullptr;
    std::vector<double> packed, norms;

    // In float: the centre, the weights less it in float, their norms.
    std::vector<double> centre;
    std::vector<float> floatPacked, floatNorms;

    // Each thread's room for the nodes' lower ends and the records in float.
    struct ThreadScratch {
        std::vector<double> inDouble;
        std::vector<float> inFloat, converted;
    };
    std::vector<ThreadScratch> threads;
};
