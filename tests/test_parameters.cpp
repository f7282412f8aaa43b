// Reading param.dat: the value lines, the label lines, and the files the
// system refuses.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fixtures.h"
#include "parameters.h"

namespace {

// The directory is made on the first call and then shared by the tests below, which keep
// overwriting one param.dat in it. Each test writes its text, has readParameterFile parse it and
// then looks at the global parameters, so the order write, read, compare matters.
const std::filesystem::path& parameterDirectory() {
    static const std::filesystem::path directory = scratchDirectory("parameters");
    return directory;
}

// A param.dat whose value line for DIMENSION is `valueLine` and whose other
// parameters are sound.
std::string withDimensionLine(const std::string& valueLine) {
    return "vector length\n" + valueLine +
           "\nper line\n1\nlines\n0\nmax\n5\niterations\n1\nmap\n4\nbeta\n0\n";
}

int readDimension(const std::string& text) {
    const auto path = parameterDirectory() / "param.dat";
    writeFile(path, text);
    readParameterFile(path.c_str());
    return DIMENSION;
}

TEST(Parameters, ValueLineTable) {
    // Reading stops at the first character that cannot continue a decimal integer: "3.9" gives 3
    // and "0x1A" gives 0. Leading zeros do not mean octal, and a line without a usable number
    // counts as 0. The last case is the largest value accepted.
    const std::vector<std::pair<std::string, int>> cases = {
        {" \t42 and words", 42}, {"+7", 7}, {"010", 10}, {"3.9", 3}, {"0x1A", 0},
        {"12abc", 12}, {"", 0}, {"abc", 0}, {"- 5", 0}, {"42\r", 42},
        {"\v\f 8", 8}, {"0000000000000000000042", 42}, {"2147483647", 2147483647},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(readDimension(withDimensionLine(line)), expected) << line;
}

TEST(Parameters, WorkedExample) {
    const auto path = parameterDirectory() / "param.dat";
    writeFile(path,
              "vector length\n6\nvalues per data line\n3\ndata lines per record\n2\n"
              "records per file, at most\n500\niterations\n100\nmap capacity per axis\n40\n"
              "first neighbourhood radius\n8\nanything after the 14th line\n-1\n");
    readParameterFile(path.c_str());
    EXPECT_EQ(DIMENSION, 6);
    EXPECT_EQ(NumberOfDataInLine, 3);
    EXPECT_EQ(NumberOfLines, 2);
    EXPECT_EQ(MaxNumberOfData, 500);
    EXPECT_EQ(NumberOfIteration, 100);
    EXPECT_EQ(MaxMapSize, 40);
    EXPECT_EQ(Beta, 8);
}

TEST(Parameters, LabelLinesAreIgnoredWhateverTheyHold) {
    const auto path = parameterDirectory() / "param.dat";
    // Values sit on the even lines, so the 99, -5 and 12 on odd lines must have no effect.
    // Negative values are accepted for NumberOfIteration and Beta.
    writeFile(path, "\n4\n99\n2\n-5\n2\n7 7\n3\n\n-4\n12\n9\n\n-2");
    readParameterFile(path.c_str());
    EXPECT_EQ(DIMENSION, 4);
    EXPECT_EQ(NumberOfDataInLine, 2);
    EXPECT_EQ(NumberOfLines, 2);
    EXPECT_EQ(MaxNumberOfData, 3);
    EXPECT_EQ(NumberOfIteration, -4);
    EXPECT_EQ(MaxMapSize, 9);
    EXPECT_EQ(Beta, -2);  // the last line needs no line end
    // A byte order mark before the first label line is part of that line.
    writeFile(path, "\xEF\xBB\xBFvector length\n6\nper line\n3\nlines\n2\nmax\n5\niterations\n1\nmap\n4\nbeta\n1\n");
    readParameterFile(path.c_str());
    EXPECT_EQ(DIMENSION, 6);
    EXPECT_EQ(NumberOfDataInLine, 3);
    EXPECT_EQ(Beta, 1);
}

// substr(14) cuts off "vector length" and its line end, 13 + 1 characters, so the 5000 x's take
// the place of the first label.
TEST(Parameters, LongLabelLineIsOneLine) {
    // A label far longer than any fixed buffer must not shift the parameters.
    EXPECT_EQ(readDimension(std::string(5000, 'x') + "\n" + withDimensionLine("6").substr(14)), 6);
}

TEST(Parameters, RefusedFiles) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Each text breaks one rule, so the message can be tied to it.
    const std::vector<Case> cases = {
        {"a\n1\nb\n1\nc\n0\nd\n1\ne\n1\nf\n1\ng\n", "has 13 lines"},
        {"", "has 0 lines"},
        {withDimensionLine("2147483648"), ":2: the value of DIMENSION is outside the 32-bit integer range"},
        {withDimensionLine("-2147483649"), ":2: the value of DIMENSION"},
        {withDimensionLine("-1"), ":2: DIMENSION is -1"},
        {"a\n3\nb\n0\nc\n1\nd\n1\ne\n1\nf\n1\ng\n1\n", ":4: NumberOfDataInLine is 0"},
        {"a\n3\nb\n1\nc\n1\nd\n-1\ne\n1\nf\n1\ng\n1\n", ":8: MaxNumberOfData is -1"},
        {"a\n3\nb\n1\nc\n1\nd\n1\ne\n1\nf\n-3\ng\n1\n", ":12: MaxMapSize is -3"},
        {"a\n5\nb\n2\nc\n3\nd\n1\ne\n1\nf\n1\ng\n1\n", ":6: NumberOfLines (3) times NumberOfDataInLine (2) is 6, more than DIMENSION (5)"},
    };
    const auto path = parameterDirectory() / "param.dat";
    for (const Case& c : cases) {
        writeFile(path, c.text);
        // An exception of another type is not caught here and would end the test with the
        // remaining cases unrun.
        try {
            readParameterFile(path.c_str());
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
    EXPECT_THROW(readParameterFile((parameterDirectory() / "absent.dat").c_str()), std::runtime_error);
}

TEST(Parameters, SmallestInt) {
    EXPECT_EQ(readDimension("a\n0\nb\n1\nc\n0\nd\n0\ne\n-2147483648\nf\n0\ng\n0\n"), 0);
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would have
    // a wider type.
    EXPECT_EQ(NumberOfIteration, -2147483647 - 1);
}

}  // namespace
