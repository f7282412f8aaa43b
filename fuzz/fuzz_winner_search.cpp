// Fuzz target: the filtered winner search against the direct one.
//
// Input: four bytes choosing DIMENSION (0-40), the map's rows (1-6) and
// columns (1-40) and the number of records (1-40); then the weights, the
// records and a guess per record, taken from the bytes as they come: every
// double is any bit pattern eight bytes give (NaN, infinities, subnormals,
// -0.0 included), every guess any int. Missing bytes are zero. On every
// instruction set this processor has, findWinners and findWinnersFrom on the
// filtered method, with the bounds in float, in double and as chosen, must
// give the direct method's winners, and the runners-up must be nodes other
// than the winners; so must the path's kernels of the bounds in double and
// in float, called directly on the records within their limits, and they
// must sum as many distances exactly on every path. Then all again with every finite value's exponent
// folded into [-160, 40] (its significand and sign kept, so equal values
// stay equal and neighbours near): values the bounds in float take, from
// below float's subnormals to their limit.
//
// With the first byte's top bit set, the vectors are long (128-200
// components) and the values mostly moderate (a 16-bit integer over a power
// of two the next byte picks, now and then any bit pattern), and the search
// by projected bounds of every path, called directly with the engine's
// basis, must give the direct method's winners too, and so must the cascade
// (the projection's candidates, then the bounds in float on them), each
// with as many exact sums on every path.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine.h"
#include "kernels/distance.h"
#include "kernels/kernel_table.h"
#include "kernels/projection_bounds.h"
#include "map_store.h"
#include "maps/run_settings.h"
#include "parameters.h"
#include "projection_basis.h"

namespace {

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    void take(void* out, std::size_t n) {
        std::memset(out, 0, n);
        const std::size_t available = at < size ? size - at : 0;
        std::memcpy(out, data + at, n < available ? n : available);
        at += n;
    }
    template <typename T>
    T next() {
        T value;
        take(&value, sizeof value);
        return value;
    }
};

// A value for the long vectors: mostly moderate, so that the bounds apply.
double moderate(Bytes& bytes) {
    const std::uint8_t how = bytes.next<std::uint8_t>();
    if (how == 255) return bytes.next<double>();
    return static_cast<double>(bytes.next<std::int16_t>()) * std::ldexp(1.0, static_cast<int>(how % 64) - 40);
}

[[noreturn]] void finding(const char* what, DistancePath path, std::size_t record) {
    std::fprintf(stderr, "winner search: %s on path %d, record %zu\n", what, static_cast<int>(path), record);
    std::abort();
}

// `value` with its exponent folded into [-160, 40]; NaN and infinities as
// they are.
double folded(double value) {
    if (!std::isfinite(value) || value == 0.0) return value;
    int exponent = 0;
    const double significand = std::frexp(value, &exponent);
    return std::ldexp(significand, (exponent + 1160) % 201 - 160);
}

// The exact sums of each search by bounds called directly, on the first
// path that ran it: every path gives every node the same bound, so the same
// number (-1: not run yet).
struct SummedByBounds {
    long long inDouble = -1, inFloat = -1, projected = -1, cascaded = -1;
};

void sameCount(long long& first, long long summed, const char* what, DistancePath path) {
    if (first >= 0 && summed != first) finding(what, path, 0);
    first = summed;
}

// The table's kernels of the bounds in double and in float, called directly
// on the records within their limits (the engine takes them only from 12
// components on) with the input's guesses (any numbers): the direct
// search's winners, and the same number of exact sums on every path.
void checkBoundsKernels(DistancePath path, int nodes, const std::vector<const double*>& pointers,
                        const std::vector<int>& guesses, const std::vector<int>& direct, SummedByBounds& summed) {
    const KernelTable& k = kernelTable(path);
    const int dimension = DIMENSION;
    const std::size_t d = static_cast<std::size_t>(dimension);
    const std::size_t weights = static_cast<std::size_t>(nodes) * d;
    if (!boundsSupported(path) || dimension == 0 || !boundsApply(ww[0][0], weights)) return;
    std::vector<const double*> inLimits;
    std::vector<int> guessed;
    std::vector<std::size_t> place;
    for (std::size_t r = 0; r < pointers.size(); ++r)
        if (boundsApply(pointers[r], d)) {
            inLimits.push_back(pointers[r]);
            guessed.push_back(guesses[r]);
            place.push_back(r);
        }
    if (inLimits.empty()) return;
    std::vector<int> found(inLimits.size(), -1);
    {
        const std::size_t padded = packedSize(nodes, 1, k.boundsGroupNodes);
        std::vector<double> packed(packedSize(nodes, dimension, k.boundsGroupNodes)), norms(padded, 0.0);
        packWeights(ww[0][0], nodes, dimension, k.boundsGroupNodes, packed.data());
        k.nodeNorms(ww[0][0], nodes, dimension, norms.data());
        std::vector<double> scratch((4 + pointers.size() % 29) * boundsSegment(padded));
        const long long s = k.winnersByBounds(packed.data(), ww[0][0], norms.data(), nodes, dimension, inLimits.data(),
                                              guessed.data(), inLimits.size(), scratch.data(), scratch.size(),
                                              found.data());
        for (std::size_t i = 0; i < inLimits.size(); ++i)
            if (found[i] != direct[place[i]]) finding("the bounds in double differ", path, place[i]);
        sameCount(summed.inDouble, s, "the bounds in double summed another number", path);
    }
    if (dimension > floatBoundsMaxDimension || !floatBoundsModeHolds() || !floatBoundsApply(ww[0][0], weights)) return;
    inLimits.clear();
    guessed.clear();
    place.clear();
    for (std::size_t r = 0; r < pointers.size(); ++r)
        if (floatBoundsApply(pointers[r], d)) {
            inLimits.push_back(pointers[r]);
            guessed.push_back(guesses[r]);
            place.push_back(r);
        }
    if (inLimits.empty()) return;
    std::vector<double> centre(d, 0.0);
    for (std::size_t n = 0; n < static_cast<std::size_t>(nodes); ++n)
        for (std::size_t c = 0; c < d; ++c) centre[c] += ww[0][0][n * d + c];
    for (double& c : centre) c /= nodes;
    const std::size_t padded = packedSize(nodes, 1, k.floatGroupNodes);
    std::vector<float> packed(packedSize(nodes, dimension, k.floatGroupNodes)), norms(padded);
    std::vector<float> scratch((4 + pointers.size() % 29) * boundsSegment(padded)), converted(32 * d);
    k.packFloatWeights(ww[0][0], nodes, dimension, centre.data(), 0, static_cast<long long>(padded) / k.floatGroupNodes,
                       packed.data(), norms.data());
    found.assign(inLimits.size(), -1);
    const long long s = k.winnersByFloatBounds(packed.data(), norms.data(), centre.data(), ww[0][0], nodes, dimension,
                                               inLimits.data(), guessed.data(), inLimits.size(), scratch.data(),
                                               scratch.size(), converted.data(), found.data());
    for (std::size_t i = 0; i < inLimits.size(); ++i)
        if (found[i] != direct[place[i]]) finding("the bounds in float differ", path, place[i]);
    sameCount(summed.inFloat, s, "the bounds in float summed another number", path);
}

void check(std::size_t count, int nodes, const std::vector<const double*>& pointers, const std::vector<int>& guesses,
           bool longVectors) {
    const int dimension = DIMENSION;
    const std::size_t weights = static_cast<std::size_t>(nodes) * static_cast<std::size_t>(dimension);
    SummedByBounds summed;
    for (DistancePath path : {DistancePath::plain, DistancePath::avx2, DistancePath::avx512}) {
        if (!useDistancePath(path)) continue;
        useEngineMethod(EngineMethod::direct);
        std::vector<int> direct(count, -1);
        findWinners(pointers.data(), count, direct.data());
        std::vector<int> runnersUp(count, -2);
        findRunnersUp(pointers.data(), count, direct.data(), runnersUp.data());
        for (std::size_t r = 0; r < count; ++r) {
            if (direct[r] < 0 || direct[r] >= nodes) finding("a winner off the map", path, r);
            const bool alone = nodes == 1;
            if (alone ? runnersUp[r] != -1 : (runnersUp[r] < 0 || runnersUp[r] == direct[r]))
                finding("a runner-up that is no other node", path, r);
        }
        useEngineMethod(EngineMethod::filtered);
        for (BoundsArithmetic arithmetic :
             {BoundsArithmetic::alwaysFloat, BoundsArithmetic::alwaysDouble, BoundsArithmetic::automatic}) {
            useBoundsArithmetic(arithmetic);
            std::vector<int> filtered(count, -1), started(count, -1);
            findWinners(pointers.data(), count, filtered.data());
            findWinnersFrom(pointers.data(), count, guesses.data(), started.data());
            for (std::size_t r = 0; r < count; ++r) {
                if (filtered[r] != direct[r]) finding("filtered without guesses differs", path, r);
                if (started[r] != direct[r]) finding("filtered from guesses differs", path, r);
            }
        }
        checkBoundsKernels(path, nodes, pointers, guesses, direct, summed);
        // The projected bounds, where they apply: every record and weight
        // within their limits.
        const KernelTable& kernels = kernelTable(path);
        bool apply = longVectors && kernels.winnersByProjection != nullptr && boundsSupported(path) &&
                     boundsApply(ww[0][0], weights);
        for (const double* record : pointers)
            apply = apply && boundsApply(record, static_cast<std::size_t>(dimension));
        if (!apply) continue;
        std::vector<double> basis;
        updateProjectionBasis(ww[0][0], nodes, dimension, projectionRows, basis);
        ProjectionFrame frame;
        if (!buildProjectionFrame(ww[0][0], nodes, dimension, basis, frame)) continue;
        kernels.projectNodes(frame, ww[0][0], 0, nodes);
        std::vector<double> scratch(frame.padded);
        std::vector<int> projected(count, -1);
        const long long s = kernels.winnersByProjection(frame, ww[0][0], pointers.data(), count, guesses.data(),
                                                        scratch.data(), projected.data());
        for (std::size_t r = 0; r < count; ++r)
            if (projected[r] != direct[r]) finding("the projected bounds differ", path, r);
        sameCount(summed.projected, s, "the projected bounds summed another number", path);
        // The cascade, on the records the float bounds take.
        if (!floatBoundsModeHolds() || !floatBoundsApply(ww[0][0], weights)) continue;
        std::vector<double> centre(static_cast<std::size_t>(dimension), 0.0);
        for (std::size_t i = 0; i < weights; ++i) centre[i % centre.size()] += ww[0][0][i];
        for (double& c : centre) c /= nodes;
        const std::size_t width = cascadeRowFloats(dimension);
        std::vector<float> rows(static_cast<std::size_t>(nodes) * width), norms(static_cast<std::size_t>(nodes));
        std::vector<float> converted(width);
        kernels.packCascadeRows(ww[0][0], dimension, centre.data(), 0, nodes, rows.data(), norms.data());
        std::vector<long long> candidates(static_cast<std::size_t>(nodes));
        long long cascaded = 0;
        for (std::size_t r = 0; r < count; ++r) {
            if (!floatBoundsApply(pointers[r], static_cast<std::size_t>(dimension))) continue;
            std::size_t left = 0;
            double bound = 0;
            long long boundNode = -1;
            cascaded += kernels.candidatesByProjection(frame, ww[0][0], pointers[r], guesses.data() + r,
                                                       scratch.data(), candidates.data(), &left, &bound, &boundNode);
            int winner = -1;
            cascaded += kernels.winnerAmongCandidates(rows.data(), norms.data(), centre.data(), ww[0][0], dimension,
                                                      pointers[r], candidates.data(), left, bound, boundNode,
                                                      converted.data(), &winner);
            if (winner != direct[r]) finding("the cascade differs", path, r);
        }
        sameCount(summed.cascaded, cascaded, "the cascade summed another number", path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes{data, size};
    const std::uint8_t first = bytes.next<std::uint8_t>();
    const bool longVectors = (first & 0x80) != 0;
    const int dimension = longVectors ? 128 + first % 73 : first % 41;
    const int rows = 1 + bytes.next<std::uint8_t>() % 6;
    const int columns = 1 + bytes.next<std::uint8_t>() % 40;
    const std::size_t count = 1 + bytes.next<std::uint8_t>() % 40;
    applyRunSettings({.dimension = dimension, .dataInLine = dimension > 0 ? dimension : 1, .maxMapSize = 40});
    xSizeOfMap = rows;
    ySizeOfMap = columns;
    allocateMapStore();
    const std::size_t weights = static_cast<std::size_t>(rows) * columns * dimension;
    for (std::size_t i = 0; i < weights; ++i) ww[0][0][i] = longVectors ? moderate(bytes) : bytes.next<double>();
    std::vector<std::vector<double>> records(count, std::vector<double>(static_cast<std::size_t>(dimension)));
    std::vector<const double*> pointers;
    for (auto& record : records) {
        for (double& x : record) x = longVectors ? moderate(bytes) : bytes.next<double>();
        pointers.push_back(record.data());
    }
    std::vector<int> guesses(count);
    for (int& g : guesses) g = bytes.next<std::int32_t>();

    check(count, rows * columns, pointers, guesses, longVectors);
    for (std::size_t i = 0; i < weights; ++i) ww[0][0][i] = folded(ww[0][0][i]);
    for (auto& record : records)
        for (double& x : record) x = folded(x);
    check(count, rows * columns, pointers, guesses, longVectors);
    return 0;
}
