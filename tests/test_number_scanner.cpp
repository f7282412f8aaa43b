// The number scanner of the data files: its syntax and its own arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data_files.h"
#include "fixtures.h"

namespace {

// Fills 32 places with 999.0, lets scanValues write into them and cuts the vector to the count it
// returns. A limit above 32 would let the scanner write past the vector.
std::vector<double> scan(const std::string& line, int limit = 16) {
    std::vector<double> out(32, 999.0);
    const int n = scanValues(line.c_str(), line.size(), out.data(), limit);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

struct SyntaxCase {
    std::string text;
    std::vector<double> values;
};

TEST(NumberScanner, SyntaxTable) {
    // A point belongs to a number only after a digit or a minus sign, so ".5" gives 5 but "-.5"
    // gives -0.5. A minus sign always starts a new number, and with no digits after it counts as
    // -0.0: "3--4" gives 3, -0.0 and -4. An exponent is not read as one: "1e-3" gives 1 and -3.
    const std::vector<SyntaxCase> cases = {
        {"1 2 3", {1, 2, 3}},
        {"x1,y-2;z3", {1, -2, 3}},
        {"  42  ", {42}},
        {"+5", {5}},
        {".5", {5}},
        {"-.5", {-0.5}},
        {"5.", {5}},
        {"-", {-0.0}},
        {"-0", {-0.0}},
        {"1-2", {1, -2}},
        {"3--4", {3, -0.0, -4}},
        {"--5", {-0.0, -5}},
        {"1e-3", {1, -3}},
        {"1.5e3", {1.5, 3}},
        {"1.2.3", {1.2, 3}},
        {"0.25 1.5 -2.75", {0.25, 1.5, -2.75}},
        {"abc", {}},
        {"", {}},
        {"\n", {}},
        {"7\r\n", {7}},
        {"1\t2\n", {1, 2}},
    };
    for (const SyntaxCase& c : cases) {
        const std::vector<double> got = scan(c.text);
        // Stops the test on a wrong count, since the loop indexes both lists by the same i. Bits
        // are compared because -0.0 == 0.0 would hide a lost sign.
        ASSERT_EQ(got.size(), c.values.size()) << "text: " << c.text;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(bitsOf(got[i]), bitsOf(c.values[i])) << "text: " << c.text << " number " << i;
    }
}

TEST(NumberScanner, OwnArithmeticGivesTheseBits) {
    // Each value is the double of the shortest decimal form shown.
    const std::vector<std::pair<std::string, double>> cases = {
        {"0.1", 0.1}, {"0.2", 0.2}, {"0.4", 0.4}, {"0.5", 0.5}, {"0.8", 0.8}, {"0.9", 0.9},
        {"0.3", 0.30000000000000004}, {"0.6", 0.6000000000000001}, {"0.7", 0.7000000000000001},
        {"0.05", 0.05000000000000001}, {"0.123", 0.12300000000000001},
        {"2.675", 2.6750000000000003}, {"0.0001", 0.00010000000000000003},
        {"123.456", 123.456}, {"3.14159265358979", 3.14159265358979},
        {"-0.3", -0.30000000000000004},
    };
    for (const auto& [text, expected] : cases) {
        const std::vector<double> got = scan(text);
        ASSERT_EQ(got.size(), 1u) << text;
        EXPECT_EQ(bitsOf(got[0]), bitsOf(expected)) << text;
    }
    // One rounded product, 3 times the double 0.1, lands one step above the double nearest 0.3.
    EXPECT_EQ(bitsOf(scan("0.3")[0]), bitsOf(3 * 0.1));
}

TEST(NumberScanner, StoresAtMostTheLimit) {
    EXPECT_EQ(scan("1 2 3 4", 3), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(scan("1 2 3", 2), (std::vector<double>{1, 2}));
    EXPECT_TRUE(scan("1 2 3", 0).empty());
}

TEST(NumberScanner, LeavesUnreachedPlacesUnwritten) {
    setParameters({.dataInLine = 3});
    // No number in the text is -7, so a place still holding it was not written.
    double out[3] = {-7.0, -7.0, -7.0};
    getValue("1 2", out);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 2.0);
    EXPECT_EQ(out[2], -7.0);
}

TEST(NumberScanner, LineEndsAtItsFirstZeroByte) {
    // The explicit length 8 keeps the zero byte and the text after it; without it the string would
    // already end at "1 2".
    const std::string line("1 2\0 3 4", 8);
    EXPECT_EQ(scan(line), (std::vector<double>{1, 2}));
}

TEST(NumberScanner, ExtremeDigitRuns) {
    // A run of 400 nines overflows the integer part to infinity; 400 fraction
    // digits only underflow the scale.
    EXPECT_TRUE(std::isinf(scan(std::string(400, '9'))[0]));
    const double small = scan("0." + std::string(400, '0') + "1")[0];
    EXPECT_EQ(small, 0.0);
    // The comparison with 0.0 also accepts -0.0, so the sign is checked apart.
    EXPECT_FALSE(std::signbit(small));
}

}  // namespace
