// The vector operations of the kernels written once over an instruction
// set (bounds_filter.h, projection_filter.h) in plain code: a "vector" is an
// array of lanes, each operation a loop over them, each lane rounded as the
// vector instruction rounds it. Fused multiply-adds are the library's
// (correctly rounded on any processor), so every lane holds the very value
// that a lane of the vector kernels holds.
#pragma once

#include <cstddef>

namespace {

template <class S, int laneCount, int tileVectorCount>
struct PlainLanes {
    using Scalar = S;
    struct Real {
        S v[laneCount];
    };
    static constexpr int lanes = laneCount;
    static constexpr int tileVectors = tileVectorCount;

    template <class F>
    static Real each(F f) {
        Real r;
        for (int l = 0; l < lanes; ++l) r.v[l] = f(l);
        return r;
    }
    static Real zero() {
        return each([](int) { return S{0}; });
    }
    static Real load(const S* p) {
        return each([p](int l) { return p[l]; });
    }
    static Real broadcast(S x) {
        return each([x](int) { return x; });
    }
    static void store(Real v, S* p) {
        for (int l = 0; l < lanes; ++l) p[l] = v.v[l];
    }
    static Real add(Real a, Real b) {
        return each([&](int l) { return a.v[l] + b.v[l]; });
    }
    static Real sub(Real a, Real b) {
        return each([&](int l) { return a.v[l] - b.v[l]; });
    }
    static Real mul(Real a, Real b) {
        return each([&](int l) { return a.v[l] * b.v[l]; });
    }
    static S fused(S a, S b, S c) {
        if constexpr (sizeof(S) == sizeof(float))
            return __builtin_fmaf(a, b, c);
        else
            return __builtin_fma(a, b, c);
    }
    static Real fmadd(Real a, Real b, Real c) {
        return each([&](int l) { return fused(a.v[l], b.v[l], c.v[l]); });
    }
    static Real fnmadd(Real a, Real b, Real c) {
        return each([&](int l) { return fused(-a.v[l], b.v[l], c.v[l]); });
    }
    // As the vector instructions: the second operand where either is NaN.
    static Real min(Real a, Real b) {
        return each([&](int l) { return a.v[l] < b.v[l] ? a.v[l] : b.v[l]; });
    }
    static Real max(Real a, Real b) {
        return each([&](int l) { return a.v[l] > b.v[l] ? a.v[l] : b.v[l]; });
    }
    static unsigned atMost(Real v, S x) {
        unsigned mask = 0;
        for (int l = 0; l < lanes; ++l)
            if (v.v[l] <= x) mask |= 1u << l;
        return mask;
    }
    // Components k .. k + lanes - 1 of `lanes` rows, transposed.
    static void loadColumns(const S* const* row, std::size_t k, Real* c) {
        for (int i = 0; i < lanes; ++i) c[i] = each([&](int l) { return row[l][k + static_cast<std::size_t>(i)]; });
    }
    static Real column(const S* const* row, std::size_t k) {
        return each([&](int l) { return row[l][k]; });
    }
    // ((p0 + p1) + (p2 + p3)) + ((p4 + p5) + (p6 + p7)) of eight lanes p.
    static S treeSum(Real v) {
        static_assert(lanes == 8);
        const S* p = v.v;
        return ((p[0] + p[1]) + (p[2] + p[3])) + ((p[4] + p[5]) + (p[6] + p[7]));
    }
};

// The layouts of the 256-bit kernels, so that the plain search packs and
// tiles as they do.
using PlainDoubles = PlainLanes<double, 4, 2>;
using PlainFloats = PlainLanes<float, 8, 3>;

}  // namespace
