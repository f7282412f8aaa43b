// The kind sums with 512-bit vectors: thirty-two components at a time in
// four sums of eight lanes, then eight, then the rest under a mask.
// Compiled with -mavx512f (no fused multiply-add) and called only where the
// processor has it.
#include <immintrin.h>

#include "kind_sums.h"

namespace {

template <int vectors, bool scaled>
void block(const double* const* sources, const double* factors, std::size_t count, std::size_t k, __mmask8 mask,
           double* out) {
    __m512d s[vectors];
    for (int v = 0; v < vectors; ++v) s[v] = _mm512_setzero_pd();
    for (std::size_t n = 0; n < count; ++n) {
        const double* source = sources[n] + k;
        for (int v = 0; v < vectors; ++v) {
            // A masked lane loads +0.0 and is never stored.
            const __m512d x = _mm512_maskz_loadu_pd(mask, source + 8 * v);
            if constexpr (scaled)
                s[v] = _mm512_add_pd(s[v], _mm512_mul_pd(_mm512_set1_pd(factors[n]), x));
            else
                s[v] = _mm512_add_pd(s[v], x);
        }
    }
    for (int v = 0; v < vectors; ++v) _mm512_mask_storeu_pd(out + k + 8 * v, mask, s[v]);
}

template <bool scaled>
void sums(const double* const* sources, const double* factors, std::size_t count, std::size_t width, double* out) {
    std::size_t k = 0;
    for (; k + 32 <= width; k += 32) block<4, scaled>(sources, factors, count, k, 0xff, out);
    for (; k + 8 <= width; k += 8) block<1, scaled>(sources, factors, count, k, 0xff, out);
    if (k < width)
        block<1, scaled>(sources, factors, count, k, static_cast<__mmask8>((1u << (width - k)) - 1), out);
}

}  // namespace

void kindSumsAvx512(const double* const* sources, const double* factors, std::size_t count, std::size_t width,
                    double* out) {
    if (factors == nullptr)
        sums<false>(sources, factors, count, width, out);
    else
        sums<true>(sources, factors, count, width, out);
}
