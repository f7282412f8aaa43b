// Compiled with -mavx512f; run only where the processor has it.
#include <immintrin.h>

#include "peak.h"

// Sums squared differences between four records and all 32 nodes over 64 components, eight nodes
// to a vector, and folds every pass into the returned total, so the result depends on all the
// work.
double peakPassesAvx512(const double* records, const double* nodes, long long repeats) {
    __m512d total = _mm512_setzero_pd();
    for (long long p = 0; p < repeats; ++p) {
        // Sixteen sums, four node vectors, x and d make 22 live values, within AVX-512's 32 vector
        // registers.
        __m512d sum[peakRecords][4];
#pragma GCC unroll 4
        for (int r = 0; r < peakRecords; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < 4; ++v) sum[r][v] = _mm512_setzero_pd();
        for (int k = 0; k < peakComponents; ++k) {
            __m512d w[4];
#pragma GCC unroll 4
            // The unaligned load lets callers pass plain vector storage; k = 1, v = 3 reads
            // nodes[56] to nodes[63].
            for (int v = 0; v < 4; ++v) w[v] = _mm512_loadu_pd(nodes + k * peakNodes + 8 * v);
#pragma GCC unroll 4
            for (int r = 0; r < peakRecords; ++r) {
                const __m512d x = _mm512_set1_pd(records[r * peakComponents + k]);
#pragma GCC unroll 4
                for (int v = 0; v < 4; ++v) {
                    const __m512d d = _mm512_sub_pd(x, w[v]);
                    sum[r][v] = _mm512_add_pd(sum[r][v], _mm512_mul_pd(d, d));
                }
            }
        }
#pragma GCC unroll 4
        for (int r = 0; r < peakRecords; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < 4; ++v) total = _mm512_add_pd(total, sum[r][v]);
    }
    // The aligned store below requires this 64-byte alignment.
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, total);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7];
}
