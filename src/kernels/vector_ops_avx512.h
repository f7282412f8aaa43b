// The vector operations of 512-bit AVX-512F, in the form the kernels written
// once over an instruction set read them (bounds_filter.h,
// projection_filter.h): lanes of doubles or of floats.
//
// Included only by files compiled with -mavx512f; in an unnamed namespace,
// so that no copy is picked by the linker for other code.
#pragma once

// The 512-bit intrinsics' headers start several operations (min, max,
// unpack, shuffle) from a deliberately undefined vector, which the
// compiler, once they are inlined, takes for a variable read before it is
// set (a known false alarm of GCC 12); their result never depends on it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

struct Avx512Doubles {
    using Scalar = double;
    using Real = __m512d;
    static constexpr int lanes = 8;
    // 4 records by 4 vectors: 16 chains in flight, of 32 registers.
    static constexpr int tileVectors = 4;

    static Real zero() { return _mm512_setzero_pd(); }
    static Real load(const double* p) { return _mm512_loadu_pd(p); }
    static Real broadcast(double x) { return _mm512_set1_pd(x); }
    static void store(Real v, double* p) { _mm512_storeu_pd(p, v); }
    static Real add(Real a, Real b) { return _mm512_add_pd(a, b); }
    static Real sub(Real a, Real b) { return _mm512_sub_pd(a, b); }
    static Real mul(Real a, Real b) { return _mm512_mul_pd(a, b); }
    static Real fmadd(Real a, Real b, Real c) { return _mm512_fmadd_pd(a, b, c); }
    static Real fnmadd(Real a, Real b, Real c) { return _mm512_fnmadd_pd(a, b, c); }
    // As the 256-bit forms: the second operand where either is NaN.
    static Real min(Real a, Real b) { return _mm512_min_pd(a, b); }
    static Real max(Real a, Real b) { return _mm512_max_pd(a, b); }
    static unsigned atMost(Real v, double x) {
        return static_cast<unsigned>(_mm512_cmp_pd_mask(v, _mm512_set1_pd(x), _CMP_LE_OQ));
    }
    // Components k .. k + 7 of eight rows, transposed: c[i] holds component
    // k + i of every row, row l in lane l.
    static void loadColumns(const double* const* row, std::size_t k, Real* c) {
        __m512d r[8], t[8], s[8];
        for (int l = 0; l < 8; ++l) r[l] = _mm512_loadu_pd(row[l] + k);
        // Rows 2i and 2i + 1 interleaved: t[2i] holds their components
        // 0, 2, 4, 6 in pairs, t[2i + 1] their components 1, 3, 5, 7.
        for (int i = 0; i < 4; ++i) {
            t[2 * i] = _mm512_unpacklo_pd(r[2 * i], r[2 * i + 1]);
            t[2 * i + 1] = _mm512_unpackhi_pd(r[2 * i], r[2 * i + 1]);
        }
        // Blocks of 128 bits: 0x88 takes blocks 0 and 2 of each operand,
        // 0xdd blocks 1 and 3. s[0] holds components 0 and 4 of rows 0-3,
        // s[1] 2 and 6, s[2] 1 and 5, s[3] 3 and 7; s[4..7] the same of
        // rows 4-7.
        for (int half = 0; half < 2; ++half) {
            const __m512d* u = t + 4 * half;
            __m512d* out = s + 4 * half;
            out[0] = _mm512_shuffle_f64x2(u[0], u[2], 0x88);
            out[1] = _mm512_shuffle_f64x2(u[0], u[2], 0xdd);
            out[2] = _mm512_shuffle_f64x2(u[1], u[3], 0x88);
            out[3] = _mm512_shuffle_f64x2(u[1], u[3], 0xdd);
        }
        c[0] = _mm512_shuffle_f64x2(s[0], s[4], 0x88);
        c[4] = _mm512_shuffle_f64x2(s[0], s[4], 0xdd);
        c[2] = _mm512_shuffle_f64x2(s[1], s[5], 0x88);
        c[6] = _mm512_shuffle_f64x2(s[1], s[5], 0xdd);
        c[1] = _mm512_shuffle_f64x2(s[2], s[6], 0x88);
        c[5] = _mm512_shuffle_f64x2(s[2], s[6], 0xdd);
        c[3] = _mm512_shuffle_f64x2(s[3], s[7], 0x88);
        c[7] = _mm512_shuffle_f64x2(s[3], s[7], 0xdd);
    }
    // Component k of eight rows, row l in lane l.
    static Real column(const double* const* row, std::size_t k) {
        return _mm512_set_pd(row[7][k], row[6][k], row[5][k], row[4][k], row[3][k], row[2][k], row[1][k],
                             row[0][k]);
    }
};

struct Avx512Floats {
    using Scalar = float;
    using Real = __m512;
    static constexpr int lanes = 16;
    // 4 records by 3 vectors: 12 chains and their 12 stretch sums, of 32
    // registers.
    static constexpr int tileVectors = 3;

    static Real zero() { return _mm512_setzero_ps(); }
    static Real load(const float* p) { return _mm512_loadu_ps(p); }
    static Real broadcast(float x) { return _mm512_set1_ps(x); }
    static void store(Real v, float* p) { _mm512_storeu_ps(p, v); }
    static Real add(Real a, Real b) { return _mm512_add_ps(a, b); }
    static Real sub(Real a, Real b) { return _mm512_sub_ps(a, b); }
    static Real mul(Real a, Real b) { return _mm512_mul_ps(a, b); }
    static Real fmadd(Real a, Real b, Real c) { return _mm512_fmadd_ps(a, b, c); }
    static Real fnmadd(Real a, Real b, Real c) { return _mm512_fnmadd_ps(a, b, c); }
    static Real min(Real a, Real b) { return _mm512_min_ps(a, b); }
    static Real max(Real a, Real b) { return _mm512_max_ps(a, b); }
    static unsigned atMost(Real v, float x) {
        return static_cast<unsigned>(_mm512_cmp_ps_mask(v, _mm512_set1_ps(x), _CMP_LE_OQ));
    }
};

}  // namespace
