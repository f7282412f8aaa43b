// The kind sums with 256-bit vectors: sixteen components at a time in four
// sums of four lanes, then four, then one by one. Compiled with -mavx2 (no
// fused multiply-add) and called only where the processor has it.
#include <immintrin.h>

#include "kind_sums.h"

namespace {

template <int vectors, bool scaled>
void block(const double* const* sources, const double* factors, std::size_t count, std::size_t k, double* out) {
    __m256d s[vectors];
    for (int v = 0; v < vectors; ++v) s[v] = _mm256_setzero_pd();
    for (std::size_t n = 0; n < count; ++n) {
        const double* source = sources[n] + k;
        if constexpr (scaled) {
            const __m256d f = _mm256_set1_pd(factors[n]);
            for (int v = 0; v < vectors; ++v) s[v] = _mm256_add_pd(s[v], _mm256_mul_pd(f, _mm256_loadu_pd(source + 4 * v)));
        } else {
            for (int v = 0; v < vectors; ++v) s[v] = _mm256_add_pd(s[v], _mm256_loadu_pd(source + 4 * v));
        }
    }
    for (int v = 0; v < vectors; ++v) _mm256_storeu_pd(out + k + 4 * v, s[v]);
}

template <bool scaled>
void sums(const double* const* sources, const double* factors, std::size_t count, std::size_t width, double* out) {
    std::size_t k = 0;
    for (; k + 16 <= width; k += 16) block<4, scaled>(sources, factors, count, k, out);
    for (; k + 4 <= width; k += 4) block<1, scaled>(sources, factors, count, k, out);
    for (; k < width; ++k) {
        double sum = 0.0;
        for (std::size_t n = 0; n < count; ++n) {
            if constexpr (scaled)
                sum = sum + factors[n] * sources[n][k];
            else
                sum = sum + sources[n][k];
        }
        out[k] = sum;
    }
}

}  // namespace

void kindSumsAvx2(const double* const* sources, const double* factors, std::size_t count, std::size_t width,
                  double* out) {
    if (factors == nullptr)
        sums<false>(sources, factors, count, width, out);
    else
        sums<true>(sources, factors, count, width, out);
}
