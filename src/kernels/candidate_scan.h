// The scan's rule over the candidates that a search by bounds sums exactly
// (docs/winner-search.md, Lemma 5): met in row-major order, the first takes
// the running minimum without comparison, a later one replaces it only where
// the minimum is greater than its distance.
//
// Included by the bounds kernels only; in an unnamed namespace, so that no
// copy compiled for one instruction set is picked by the linker for another.
#pragma once

namespace {

struct CandidateScan {
    long long winner = -1;
    double minimum = 0.0;

    void offer(long long node, double distance) {
        if (winner < 0 || minimum > distance) {
            winner = node;
            minimum = distance;
        }
    }
};

}  // namespace
