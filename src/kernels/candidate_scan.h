// The scan's rule over the nodes that a scalar search sums whole (the plain
// kernels, and the candidates of the searches by bounds: docs/winner-search.md,
// Lemma 5): met in row-major order, the first takes the running minimum
// without comparison, a later one replaces it only where the minimum is
// greater than its distance. A NaN distance therefore never replaces a
// minimum, and a NaN minimum is never replaced.
//
// Included by the kernel files only; in an unnamed namespace, so that no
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
