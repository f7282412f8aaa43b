// The weight writer's short way against the exact decimal rounding of
// to_chars, which writes what "%lf" writes: the same text for every value,
// halves and near-halves of a millionth included.
#include <gtest/gtest.h>

#include <cfenv>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "map_files.h"

namespace {

std::string exactly(double value) {
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

std::string written(double value) {
    std::string out;
    appendWeightText(out, value);
    return out;
}

// Values across the writer's short way and its long one.
std::vector<double> writerCases() {
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-7, -1e-9, 4.9999995e-7, 5e-7, -5e-7,
                                  0.0078125, -0.0078125, 2.5e-6, 999999999.9999995, 999999999.999999,
                                  1e9, -1e9, 1e9 - 0.5e-6, 123456789.1234565, 0.1234565, 0.3,
                                  std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    // Exact halves of a millionth (odd multiples of 1/128 and of smaller
    // powers of two) and their neighbours.
    for (int j = 1; j < 400; j += 2) {
        for (double v : {j / 128.0, j / 1024.0, j * 1000.0 + j / 128.0}) {
            values.push_back(v);
            values.push_back(std::nextafter(v, 0.0));
            values.push_back(std::nextafter(v, 1e300));
            values.push_back(-v);
        }
    }
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        const double scale = std::pow(10.0, static_cast<int>(random() % 24) - 12);
        double v = unit(random) * scale;
        if (random() % 2) v = -v;
        values.push_back(v);
        // Near a half: (k + 1/2) millionths, then a few units in the last place away.
        const double half = (std::floor(unit(random) * 1e9) + 0.5) / 1e6;
        double near = half;
        for (int step = static_cast<int>(random() % 4); step > 0; --step) near = std::nextafter(near, 0.0);
        values.push_back(near);
        values.push_back(std::nextafter(half, 1e300));
    }
    return values;
}

TEST(WeightText, SameAsExactRounding) {
    int wrong = 0;
    for (double v : writerCases()) {
        if (written(v) != exactly(v) && ++wrong <= 10) ADD_FAILURE() << exactly(v) << " written as " << written(v);
    }
    EXPECT_EQ(wrong, 0);
}

// The text is that of rounding to nearest whatever rounding the calling
// thread has set.
TEST(WeightText, SameTextUnderEveryRoundingMode) {
    const std::vector<double> values = writerCases();
    std::vector<std::string> expected;
    for (double v : values) expected.push_back(exactly(v));
    for (int mode : {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
        std::vector<std::string> texts;
        texts.reserve(values.size());
        std::fesetround(mode);
        for (double v : values) texts.push_back(written(v));
        std::fesetround(FE_TONEAREST);
        int wrong = 0;
        for (std::size_t n = 0; n < values.size(); ++n)
            if (texts[n] != expected[n] && ++wrong <= 10)
                ADD_FAILURE() << "mode " << mode << ": " << expected[n] << " written as " << texts[n];
        EXPECT_EQ(wrong, 0) << "mode " << mode;
    }
}

}  // namespace
