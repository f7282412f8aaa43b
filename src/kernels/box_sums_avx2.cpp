// Box sums with 256-bit vectors: 32 target columns at a time, in eight
// independent sums of four lanes. Compiled with -mavx2 and called only where
// the processor has it; only intrinsics and plain loops here.
#include <immintrin.h>

#include "box_sums.h"

void boxSumsAvx2(const double* plane, std::size_t stride, long long rows, int columns, int span, double* out) {
    for (int j = 0; j < columns; j += 32) {
        __m256d s[8];
#pragma GCC unroll 8
        for (int v = 0; v < 8; ++v) s[v] = _mm256_setzero_pd();
        for (long long r = 0; r < rows; ++r) {
            const double* row = plane + static_cast<std::size_t>(r) * stride + j;
            for (int c = 0; c < span; ++c) {
#pragma GCC unroll 8
                for (int v = 0; v < 8; ++v) s[v] = _mm256_add_pd(s[v], _mm256_loadu_pd(row + c + 4 * v));
            }
        }
#pragma GCC unroll 8
        for (int v = 0; v < 8; ++v) _mm256_storeu_pd(out + j + 4 * v, s[v]);
    }
}
