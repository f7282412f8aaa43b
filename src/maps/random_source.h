// The random numbers of random initialisation, fully specified so that one
// seed gives the same map, to the byte, with every compiler and library:
// xoshiro256** seeded by splitmix64, and doubles formed from the top 53 bits.
#pragma once

#include <cstdint>

// splitmix64: used to spread one 64-bit seed over the generator's state.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();

private:
    std::uint64_t state_;
};

class Xoshiro256StarStar {
public:
    // The four state words are the first four outputs of splitmix64(seed).
    explicit Xoshiro256StarStar(std::uint64_t seed);
    std::uint64_t next();
    // Uniform in [0, 1): (next() >> 11) * 2^-53, every value a multiple of 2^-53.
    double nextUnit();

private:
    std::uint64_t s_[4];
};
