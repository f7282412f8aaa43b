// Winner search with 512-bit vectors: eight nodes per vector, one per lane,
// four vectors to a tile. Compiled with -mavx512f and called only where the
// processor has it; only the vector operations of tiled_search.h are here.
#include <immintrin.h>

#include "tiled_search.h"

namespace {

// Eight-lane counterpart of the 256-bit operations, where comparisons yield one mask bit per lane
// instead of a vector of all-ones lanes.
struct Avx512 {
    using Real = __m512d;
    using Key = __m512i;
    static constexpr int lanes = 8;
    static constexpr int tileVectors = 4;

    static Real zero() { return _mm512_setzero_pd(); }
    static Real load(const double* p) { return _mm512_loadu_pd(p); }
    static Real broadcast(double x) { return _mm512_set1_pd(x); }
    static Real addSquare(Real sum, Real x, Real w) {
        const Real d = _mm512_sub_pd(x, w);
        return _mm512_add_pd(sum, _mm512_mul_pd(d, d));
    }
    static Key maxKey() { return _mm512_set1_epi64(0x7fffffffffffffffLL); }
    // The sign is cleared on the integer form, since the bitwise AND on 512-bit doubles needs
    // AVX512DQ, which -mavx512f does not enable.
    static Key key(Real sum) { return _mm512_and_si512(_mm512_castpd_si512(sum), maxKey()); }
    static Key zeroKeyIfNaNInLaneZero(Key key, Real sum) {
        // NaN in lanes 0 and 3 gives mask 0b1001, and & 1 leaves 0b0001: only lane 0's key becomes
        // 0, while lane 3 keeps its large NaN key.
        const __mmask8 nanInLaneZero = _mm512_cmp_pd_mask(sum, sum, _CMP_UNORD_Q) & 1;
        return _mm512_mask_mov_epi64(key, nanInLaneZero, _mm512_setzero_si512());
    }
    static void keepSmaller(Key& bestKey, Key& bestNode, Key key, long long firstNode) {
        // With firstNode 32, lane 2 offers node 34; if it ties with node 2 already held there, the
        // strict comparison keeps node 2.
        const __mmask8 smaller = _mm512_cmplt_epi64_mask(key, bestKey);
        const Key node = _mm512_add_epi64(_mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0), _mm512_set1_epi64(firstNode));
        bestKey = _mm512_mask_mov_epi64(bestKey, smaller, key);
        bestNode = _mm512_mask_mov_epi64(bestNode, smaller, node);
    }
    static bool allGreater(Real sum, double x) {
        // The ordered comparison is false for NaN and for equality, so one such lane clears its
        // bit, the mask differs from 0xff and the answer is false.
        return _mm512_cmp_pd_mask(sum, _mm512_set1_pd(x), _CMP_GT_OQ) == 0xff;
    }
    static void store(Key key, long long* out) { _mm512_storeu_si512(out, key); }
};

static_assert(TiledSearch<Avx512>::groupNodes == groupNodesAvx512);

}  // namespace

long long winnersAvx512(const double* packed, long long nodes, int dimension, const double* const* records,
                        std::size_t count, double* bounds, int* winners) {
    return TiledSearch<Avx512>::run(packed, nodes, dimension, records, count, bounds, winners);
}
