// Fuzz target: the filtered winner search against the direct one.
//
// Input: four bytes choosing DIMENSION (0-40), the map's rows (1-6) and
// columns (1-40) and the number of records (1-40); then the weights, the
// records and a guess per record, taken from the bytes as they come: every
// double is any bit pattern eight bytes give (NaN, infinities, subnormals,
// -0.0 included), every guess any int. Missing bytes are zero. On every
// instruction set this processor has, findWinners and findWinnersFrom on the
// filtered method, with the bounds in float, in double and as chosen, must
// give the direct method's winners, and the runners-up must be nodes other
// than the winners. Then all again with every finite value's exponent
// folded into [-160, 40] (its significand and sign kept, so equal values
// stay equal and neighbours near): values the bounds in float take, from
// below float's subnormals to their limit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine.h"
#include "map_store.h"
#include "parameters.h"

namespace {

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    void take(void* out, std::size_t n) {
        std::memset(out, 0, n);
        const std::size_t available = at < size ? size - at : 0;
        std::memcpy(out, data + at, n < available ? n : available);
        at += n;
    }
    template <typename T>
    T next() {
        T value;
        take(&value, sizeof value);
        return value;
    }
};

[[noreturn]] void finding(const char* what, DistancePath path, std::size_t record) {
    std::fprintf(stderr, "winner search: %s on path %d, record %zu\n", what, static_cast<int>(path), record);
    std::abort();
}

// `value` with its exponent folded into [-160, 40]; NaN and infinities as
// they are.
double folded(double value) {
    if (!std::isfinite(value) || value == 0.0) return value;
    int exponent = 0;
    const double significand = std::frexp(value, &exponent);
    return std::ldexp(significand, (exponent + 1160) % 201 - 160);
}

void check(std::size_t count, int nodes, const std::vector<const double*>& pointers, const std::vector<int>& guesses) {
    for (DistancePath path : {DistancePath::plain, DistancePath::avx2, DistancePath::avx512}) {
        if (!useDistancePath(path)) continue;
        useEngineMethod(EngineMethod::direct);
        std::vector<int> direct(count, -1);
        findWinners(pointers.data(), count, direct.data());
        std::vector<int> runnersUp(count, -2);
        findRunnersUp(pointers.data(), count, direct.data(), runnersUp.data());
        for (std::size_t r = 0; r < count; ++r) {
            if (direct[r] < 0 || direct[r] >= nodes) finding("a winner off the map", path, r);
            const bool alone = nodes == 1;
            if (alone ? runnersUp[r] != -1 : (runnersUp[r] < 0 || runnersUp[r] == direct[r]))
                finding("a runner-up that is no other node", path, r);
        }
        useEngineMethod(EngineMethod::filtered);
        for (BoundsArithmetic arithmetic :
             {BoundsArithmetic::alwaysFloat, BoundsArithmetic::alwaysDouble, BoundsArithmetic::automatic}) {
            useBoundsArithmetic(arithmetic);
            std::vector<int> filtered(count, -1), started(count, -1);
            findWinners(pointers.data(), count, filtered.data());
            findWinnersFrom(pointers.data(), count, guesses.data(), started.data());
            for (std::size_t r = 0; r < count; ++r) {
                if (filtered[r] != direct[r]) finding("filtered without guesses differs", path, r);
                if (started[r] != direct[r]) finding("filtered from guesses differs", path, r);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes{data, size};
    const int dimension = bytes.next<std::uint8_t>() % 41;
    const int rows = 1 + bytes.next<std::uint8_t>() % 6;
    const int columns = 1 + bytes.next<std::uint8_t>() % 40;
    const std::size_t count = 1 + bytes.next<std::uint8_t>() % 40;
    DIMENSION = dimension;
    NumberOfDataInLine = dimension > 0 ? dimension : 1;
    MaxMapSize = 40;
    xSizeOfMap = rows;
    ySizeOfMap = columns;
    allocateMapStore();
    const std::size_t weights = static_cast<std::size_t>(rows) * columns * dimension;
    for (std::size_t i = 0; i < weights; ++i) ww[0][0][i] = bytes.next<double>();
    std::vector<std::vector<double>> records(count, std::vector<double>(static_cast<std::size_t>(dimension)));
    std::vector<const double*> pointers;
    for (auto& record : records) {
        for (double& x : record) x = bytes.next<double>();
        pointers.push_back(record.data());
    }
    std::vector<int> guesses(count);
    for (int& g : guesses) g = bytes.next<std::int32_t>();

    check(count, rows * columns, pointers, guesses);
    for (std::size_t i = 0; i < weights; ++i) ww[0][0][i] = folded(ww[0][0][i]);
    for (auto& record : records)
        for (double& x : record) x = folded(x);
    check(count, rows * columns, pointers, guesses);
    return 0;
}
