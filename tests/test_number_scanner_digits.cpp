// The number scanner against its arithmetic written out digit by digit: the
// same bits for integer parts past 2^53, fractions of hundreds of digits,
// leading zeros, signs and separators.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "data_files.h"
#include "fixtures.h"

namespace {

// The scanner's arithmetic as stated: every digit of the integer part by
// value * 10 + digit, every digit after the point by scale * 0.1 and
// fraction + digit * scale, all in double arithmetic.
std::vector<double> scanDigitByDigit(const std::string& text, int limit) {
    std::vector<double> out;
    std::size_t p = 0;
    const auto atEnd = [&] { return p >= text.size() || text[p] == '\0'; };
    const auto digit = [&] { return text[p] >= '0' && text[p] <= '9'; };
    while (static_cast<int>(out.size()) < limit) {
        while (!atEnd() && !digit() && text[p] != '-') ++p;
        if (atEnd()) break;
        double sign = 1.0;
        if (text[p] == '-') {
            sign = -1.0;
            ++p;
        }
        double integerPart = 0.0;
        while (!atEnd() && digit()) integerPart = integerPart * 10.0 + (text[p++] - '0');
        double fraction = 0.0;
        if (!atEnd() && text[p] == '.') {
            ++p;
            double scale = 1.0;
            while (!atEnd() && digit()) {
                scale = scale * 0.1;
                fraction = fraction + static_cast<double>(text[p++] - '0') * scale;
            }
        }
        out.push_back((integerPart + fraction) * sign);
        if (atEnd()) break;
    }
    return out;
}

void expectSameScan(const std::string& text, int limit) {
    std::vector<double> got(static_cast<std::size_t>(limit), 1234.5);
    const int n = scanValues(text.data(), text.size(), got.data(), limit);
    const std::vector<double> expected = scanDigitByDigit(text, limit);
    ASSERT_EQ(n, static_cast<int>(expected.size())) << text.substr(0, 200);
    for (int i = 0; i < n; ++i) EXPECT_EQ(bitsOf(got[i]), bitsOf(expected[i])) << i << ": " << text.substr(0, 200);
}

TEST(NumberScannerDigits, EdgeNumbers) {
    const std::vector<std::string> texts = {
        "9007199254740991 9007199254740992 9007199254740993 900719925474099 9007199254740989",
        "12345678901234567890123 99999999999999999999 18446744073709551616",
        "0000000000000000000000000000000012.5 -0 -0.0 - -. .5 5. 1.2.3 --7",
        "0." + std::string(600, '3') + " 1." + std::string(330, '0') + "9",
        "123456789012345678." + std::string(40, '9'),
        std::string(400, '9') + " " + std::string(320, '1') + ".25",
        std::string("1 2\0 3", 6),
        "0." + std::string(300, '0') + "7 0." + std::string(318, '0') + "3 -0." + std::string(330, '0') + "9",
    };
    for (const std::string& text : texts) expectSameScan(text, 8);
}

TEST(NumberScannerDigits, RandomNumbers) {
    std::mt19937_64 random(5);
    const std::string alphabet = "0123456789.-  ,x\t";
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int length = static_cast<int>(random() % 60);
        for (int c = 0; c < length; ++c) {
            // Mostly digits, so that long runs of digits occur.
            text += random() % 4 == 0 ? alphabet[random() % alphabet.size()] : static_cast<char>('0' + random() % 10);
        }
        // A line end last, as data lines have, or whatever came last.
        if (random() % 2) text += '\n';
        expectSameScan(text, 1 + static_cast<int>(random() % 8));
    }
}

}  // namespace
