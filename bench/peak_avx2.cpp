// Compiled with -mavx2; run only where the processor has it.
#include <immintrin.h>

#include "peak.h"

// Sums squared differences between four records and the first 8 of the 32 nodes over 64
// components, then folds every pass into the returned total; zero repeats give 0.
double peakPassesAvx2(const double* records, const double* nodes, long long repeats) {
    __m256d total = _mm256_setzero_pd();
    for (long long p = 0; p < repeats; ++p) {
        // Eight sums, two node vectors, x and d make 12 live values, which fit AVX2's 16 vector
        // registers.
        __m256d sum[peakRecords][2];
#pragma GCC unroll 4
        for (int r = 0; r < peakRecords; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < 2; ++v) sum[r][v] = _mm256_setzero_pd();
        for (int k = 0; k < peakComponents; ++k) {
            __m256d w[2];
#pragma GCC unroll 4
            // Rows stay peakNodes apart though only 8 values are read: k = 2, v = 1 loads
            // nodes[68] to nodes[71].
            for (int v = 0; v < 2; ++v) w[v] = _mm256_loadu_pd(nodes + k * peakNodes + 4 * v);
#pragma GCC unroll 4
            for (int r = 0; r < peakRecords; ++r) {
                const __m256d x = _mm256_set1_pd(records[r * peakComponents + k]);
#pragma GCC unroll 4
                for (int v = 0; v < 2; ++v) {
                    const __m256d d = _mm256_sub_pd(x, w[v]);
                    sum[r][v] = _mm256_add_pd(sum[r][v], _mm256_mul_pd(d, d));
                }
            }
        }
#pragma GCC unroll 4
        for (int r = 0; r < peakRecords; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < 2; ++v) total = _mm256_add_pd(total, sum[r][v]);
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, total);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
