/*
 * Produces a repeatable stream of numbers from one seed, using only unsigned 64-bit arithmetic,
 * whose overflow wraps by definition.
 */
#include "maps/random_source.h"

namespace {

// k must lie in 1 to 63: 0 would shift right by 64, which is undefined.
inline std::uint64_t rotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

std::uint64_t SplitMix64::next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

Xoshiro256StarStar::Xoshiro256StarStar(std::uint64_t seed) {
    SplitMix64 spreader(seed);
    for (std::uint64_t& word : s_) word = spreader.next();
}

std::uint64_t Xoshiro256StarStar::next() {
    const std::uint64_t result = rotateLeft(s_[1] * 5, 7) * 9;
    // Taken before s_[1] changes below; the order of these updates is part of the generator.
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotateLeft(s_[3], 45);
    return result;
}

double Xoshiro256StarStar::nextUnit() {
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}
