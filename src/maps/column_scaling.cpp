#include "maps/column_scaling.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The binary exponent e of a finite |value| > 0: 2^e <= |value| < 2^(e+1).
int binaryExponent(double value) { return std::ilogb(value); }

// v - w, or its half where the difference passes the largest double (values
// of either sign near it); `halved` tells which.
double differenceOf(double v, double w, bool& halved) {
    const double d = v - w;
    halved = std::isinf(d);
    return halved ? v / 2 - w / 2 : d;
}

}  // namespace

ColumnSpread spreadOf(const std::vector<double>& values) {
    const double rows = static_cast<double>(values.size());
    const int rowsExponent = binaryExponent(rows) + 1;  // rows < 2^rowsExponent
    ColumnSpread spread;
    double sum = 0.0;
    for (double v : values) sum = sum + v;
    spread.mean = sum / rows;
    if (!std::isfinite(spread.mean)) {
        double largest = 0.0;
        for (double v : values) largest = std::max(largest, std::fabs(v));
        // Terms below 2^(1022 - rowsExponent), their sum below 2^1022.
        const int shift = binaryExponent(largest) + 1 + rowsExponent - 1022;
        double scaledSum = 0.0;
        for (double v : values) scaledSum = scaledSum + std::ldexp(v, -shift);
        spread.mean = std::ldexp(scaledSum / rows, shift);
    }
    if (values.size() < 2) return spread;
    double squares = 0.0;
    bool spreadSeen = false;
    for (double v : values) {
        const double d = v - spread.mean;
        squares = squares + d * d;
        spreadSeen = spreadSeen || d != 0.0;
    }
    spread.deviation = std::sqrt(squares / (rows - 1));
    if (std::isfinite(squares) && (squares >= std::numeric_limits<double>::min() || !spreadSeen)) return spread;
    // The largest difference from the mean sets the power: every scaled
    // difference below 2^(511 - rowsExponent / 2), so that the sum of their
    // squares stays below 2^1022, and the largest square far above the
    // subnormals. Half of each difference never overflows.
    double largestHalf = 0.0;
    for (double v : values) {
        bool halved = false;
        const double d = std::fabs(differenceOf(v, spread.mean, halved));
        largestHalf = std::max(largestHalf, halved ? d : d / 2);
    }
    // Every |difference| < 2^largestExponent.
    const int largestExponent = largestHalf > 0.0 ? binaryExponent(largestHalf) + 2 : -1073;
    const int shift = largestExponent - (511 - (rowsExponent + 1) / 2);
    double scaledSquares = 0.0;
    for (double v : values) {
        bool halved = false;
        const double d = differenceOf(v, spread.mean, halved);
        const double scaled = std::ldexp(d, (halved ? 1 : 0) - shift);
        scaledSquares = scaledSquares + scaled * scaled;
    }
    spread.deviation = std::ldexp(std::sqrt(scaledSquares / (rows - 1)), shift);
    return spread;
}

double scaledValue(double v, double offset, double factor) {
    bool halved = false;
    const double d = differenceOf(v, offset, halved);
    return d / (halved ? factor / 2 : factor);
}
