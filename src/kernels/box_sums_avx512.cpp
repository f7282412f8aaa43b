// Box sums with 512-bit vectors: 32 target columns at a time, in four
// independent sums of eight lanes. Compiled with -mavx512f and called only
// where the processor has it; only intrinsics and plain loops here.
#include <immintrin.h>

#include "box_sums.h"

void boxSumsAvx512(const double* plane, std::size_t stride, long long rows, int columns, int span, double* out) {
    for (int j = 0; j < columns; j += 32) {
        __m512d s0 = _mm512_setzero_pd();
        __m512d s1 = _mm512_setzero_pd();
        __m512d s2 = _mm512_setzero_pd();
        __m512d s3 = _mm512_setzero_pd();
        for (long long r = 0; r < rows; ++r) {
            const double* row = plane + static_cast<std::size_t>(r) * stride + j;
            for (int c = 0; c < span; ++c) {
                s0 = _mm512_add_pd(s0, _mm512_loadu_pd(row + c));
                s1 = _mm512_add_pd(s1, _mm512_loadu_pd(row + c + 8));
                s2 = _mm512_add_pd(s2, _mm512_loadu_pd(row + c + 16));
                s3 = _mm512_add_pd(s3, _mm512_loadu_pd(row + c + 24));
            }
        }
        _mm512_storeu_pd(out + j, s0);
        _mm512_storeu_pd(out + j + 8, s1);
        _mm512_storeu_pd(out + j + 16, s2);
        _mm512_storeu_pd(out + j + 24, s3);
    }
}
