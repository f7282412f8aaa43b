// The vector operations of 256-bit AVX2 with fused multiply-adds, in the
// form the kernels written once over an instruction set read them
// (bounds_filter.h, projection_filter.h): lanes of doubles or of floats.
//
// Included only by files compiled with -mavx2 -mfma; in an unnamed
// namespace, so that no copy is picked by the linker for other code.
#pragma once

#include <immintrin.h>

namespace {

struct Avx2Doubles {
    using Scalar = double;
    using Real = __m256d;
    static constexpr int lanes = 4;
    // Node vectors of a tile of the search by bounds: 4 records by 2
    // vectors keep 8 chains in flight.
    static constexpr int tileVectors = 2;

    static Real zero() { return _mm256_setzero_pd(); }
    static Real load(const double* p) { return _mm256_loadu_pd(p); }
    static Real broadcast(double x) { return _mm256_set1_pd(x); }
    static void store(Real v, double* p) { _mm256_storeu_pd(p, v); }
    static Real add(Real a, Real b) { return _mm256_add_pd(a, b); }
    static Real sub(Real a, Real b) { return _mm256_sub_pd(a, b); }
    static Real mul(Real a, Real b) { return _mm256_mul_pd(a, b); }
    static Real fmadd(Real a, Real b, Real c) { return _mm256_fmadd_pd(a, b, c); }
    static Real fnmadd(Real a, Real b, Real c) { return _mm256_fnmadd_pd(a, b, c); }
    static Real min(Real a, Real b) { return _mm256_min_pd(a, b); }
    static Real max(Real a, Real b) { return _mm256_max_pd(a, b); }
    static unsigned atMost(Real v, double x) {
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(v, _mm256_set1_pd(x), _CMP_LE_OQ)));
    }
    // Components k .. k + 3 of four rows, transposed: c[i] holds component
    // k + i of every row, row l in lane l.
    static void loadColumns(const double* const* row, std::size_t k, Real* c) {
        const __m256d r0 = _mm256_loadu_pd(row[0] + k), r1 = _mm256_loadu_pd(row[1] + k);
        const __m256d r2 = _mm256_loadu_pd(row[2] + k), r3 = _mm256_loadu_pd(row[3] + k);
        const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
        const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
        c[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
        c[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
        c[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
        c[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
    // Component k of four rows, row l in lane l.
    static Real column(const double* const* row, std::size_t k) {
        return _mm256_set_pd(row[3][k], row[2][k], row[1][k], row[0][k]);
    }
};

struct Avx2Floats {
    using Scalar = float;
    using Real = __m256;
    static constexpr int lanes = 8;
    static constexpr int tileVectors = 3;

    static Real zero() { return _mm256_setzero_ps(); }
    static Real load(const float* p) { return _mm256_loadu_ps(p); }
    static Real broadcast(float x) { return _mm256_set1_ps(x); }
    static void store(Real v, float* p) { _mm256_storeu_ps(p, v); }
    static Real add(Real a, Real b) { return _mm256_add_ps(a, b); }
    static Real sub(Real a, Real b) { return _mm256_sub_ps(a, b); }
    static Real mul(Real a, Real b) { return _mm256_mul_ps(a, b); }
    static Real fmadd(Real a, Real b, Real c) { return _mm256_fmadd_ps(a, b, c); }
    static Real fnmadd(Real a, Real b, Real c) { return _mm256_fnmadd_ps(a, b, c); }
    static Real min(Real a, Real b) { return _mm256_min_ps(a, b); }
    static Real max(Real a, Real b) { return _mm256_max_ps(a, b); }
    static unsigned atMost(Real v, float x) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(v, _mm256_set1_ps(x), _CMP_LE_OQ)));
    }
    // ((p0 + p1) + (p2 + p3)) + ((p4 + p5) + (p6 + p7)) of the lanes p.
    static float treeSum(Real v) {
        const __m128 pairs = _mm_hadd_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        const __m128 quads = _mm_hadd_ps(pairs, pairs);
        return _mm_cvtss_f32(_mm_add_ss(quads, _mm_movehdup_ps(quads)));
    }
};

}  // namespace
