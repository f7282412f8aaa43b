// Winner search with 256-bit vectors: four nodes per vector, one per lane,
// two vectors to a tile. Compiled with -mavx2 and called only where the
// processor has it; only the vector operations of tiled_search.h are here.
#include <immintrin.h>

#include "tiled_search.h"

namespace {

// Sums are compared as integers: key turns each lane's sum into a sortable key, and keepSmaller
// carries a lane's smallest key together with its node.
struct Avx2 {
    using Real = __m256d;
    using Key = __m256i;
    static constexpr int lanes = 4;
    static constexpr int tileVectors = 2;

    static Real zero() { return _mm256_setzero_pd(); }
    static Real load(const double* p) { return _mm256_loadu_pd(p); }
    static Real broadcast(double x) { return _mm256_set1_pd(x); }
    // Multiply and add stay separate, because a fused operation rounds once and could differ in
    // the last bit from squaredDistance.
    static Real addSquare(Real sum, Real x, Real w) {
        const Real d = _mm256_sub_pd(x, w);
        return _mm256_add_pd(sum, _mm256_mul_pd(d, d));
    }
    static Key maxKey() { return _mm256_set1_epi64x(0x7fffffffffffffffLL); }
    // Bits of non-negative doubles order as integers like the values, with NaN above +inf.
    // Clearing the sign keeps a NaN with its sign bit set from becoming a negative key that wins.
    static Key key(Real sum) { return _mm256_and_si256(_mm256_castpd_si256(sum), maxKey()); }
    static Key zeroKeyIfNaNInLaneZero(Key key, Real sum) {
        // Arguments run from the highest lane down, so -1 lands in lane 0. A key of 0 is then
        // beaten by no strictly smaller one.
        const Key laneZero = _mm256_set_epi64x(0, 0, 0, -1);
        const Key nan = _mm256_castpd_si256(_mm256_cmp_pd(sum, sum, _CMP_UNORD_Q));
        return _mm256_andnot_si256(_mm256_and_si256(nan, laneZero), key);
    }
    static void keepSmaller(Key& bestKey, Key& bestNode, Key key, long long firstNode) {
        // Strict, so on equal keys the node already held stays; a lane's nodes must come in
        // ascending order for the first to win.
        const Key smaller = _mm256_cmpgt_epi64(bestKey, key);
        const Key node = _mm256_add_epi64(_mm256_set_epi64x(3, 2, 1, 0), _mm256_set1_epi64x(firstNode));
        bestKey = _mm256_blendv_epi8(bestKey, key, smaller);
        bestNode = _mm256_blendv_epi8(bestNode, node, smaller);
    }
    static bool allGreater(Real sum, double x) {
        return _mm256_movemask_pd(_mm256_cmp_pd(sum, _mm256_set1_pd(x), _CMP_GT_OQ)) == 0xf;
    }
    static void store(Key key, long long* out) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), key); }
};

static_assert(TiledSearch<Avx2>::groupNodes == groupNodesAvx2);

}  // namespace

long long winnersAvx2(const double* packed, long long nodes, int dimension, const double* const* records,
                      std::size_t count, double* bounds, int* winners) {
    return TiledSearch<Avx2>::run(packed, nodes, dimension, records, count, bounds, winners);
}
