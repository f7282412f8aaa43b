// somtool convert: tables in, data files and param.dat out, read back by the
// trainer's own readers.
#include <gtest/gtest.h>

#include "cell_numbers.h"
#include "data_files.h"
#include "parameters.h"
#include "somtool_harness.h"

namespace {

TEST(SomtoolCellNumbers, CellsInTheDataFilesNumberSyntax) {
    const struct {
        const char* cell;
        const char* text;  // nullptr: not a number
    } cases[] = {
        {"12", "12"},      {"-0.50", "-0.50"}, {"007", "007"},  {"+7", "7"},         {".5", "0.5"},
        {"-.25", "-0.25"}, {"5.", "5"},        {"1e-3", "0.001"}, {"2.5E2", "250"},  {"-1e0", "-1"},
        {"", nullptr},     {"+", nullptr},     {"++1", nullptr}, {"1,5", nullptr},   {"0x10", nullptr},
        {"nan", nullptr},  {"inf", nullptr},   {"1e400", nullptr}, {"1 2", nullptr}, {"abc", nullptr},
    };
    for (const auto& c : cases) {
        std::string text = "unchanged";
        const bool number = dataFileNumber(c.cell, text);
        EXPECT_EQ(number, c.text != nullptr) << c.cell;
        if (number) {
            EXPECT_EQ(text, c.text) << c.cell;
        }
    }
}

class SomtoolConvert : public ::testing::Test {
protected:
    void SetUp() override { dir = scratchDirectory("convert"); }
    std::filesystem::path dir;
};

TEST_F(SomtoolConvert, CsvWithHeaderLabelAndQuotedCells) {
    writeFile(dir / "colours.csv",
              "name,r,g,\"b value\"\r\n"
              "\"red, dark\",0.5,0,1e-1\r\n"
              "\r\n"
              "blue , +.25 ,-0,3\r\n");
    const RunResult run = runSomtool(dir, {"convert", "--header", "--label", "name", "colours.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Cells already in the data file's number syntax are copied as written;
    // others are rewritten without exponent or leading "+" or ".".
    EXPECT_EQ(run.out,
              "record 0, table line 2\n"
              "red, dark\n"
              "0.5 0 0.1\n"
              "record 1, table line 4\n"
              "blue\n"
              "0.25 -0 3\n");
    EXPECT_EQ(run.err,
              "DIMENSION: components of every vector\n3\n"
              "NumberOfDataInLine: values on one data line\n3\n"
              "NumberOfLines: data lines per record\n1\n"
              "MaxNumberOfData: most records taken from one data file\n2\n"
              "NumberOfIteration: training iterations\n50\n"
              "MaxMapSize: largest number of rows or columns of a map\n64\n"
              "Beta: neighbourhood radius of the first iteration\n4\n");
}

TEST_F(SomtoolConvert, OutputIsReadBackByTheTrainersReaders) {
    writeFile(dir / "t.txt", "1 2.5 x 4\n-6\t7 y 0.003\n");
    const RunResult run = runSomtool(dir, {"convert", "--columns", "4,1-2", "--label", "3", "-o", "t.dat",
                                           "--param-out", "p.dat", "--iterations", "9", "--beta", "2", "t.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    readParameterFile((dir / "p.dat").c_str());
    EXPECT_EQ(DIMENSION, 3);
    EXPECT_EQ(NumberOfDataInLine, 3);
    EXPECT_EQ(NumberOfLines, 1);
    EXPECT_EQ(MaxNumberOfData, 2);
    EXPECT_EQ(NumberOfIteration, 9);
    EXPECT_EQ(Beta, 2);
    double** slots = nullptr;
    ASSERT_EQ(loadDataFile((dir / "t.dat").c_str(), slots), 2);
    EXPECT_EQ(slots[0][0], 4.0);
    EXPECT_EQ(slots[0][1], 1.0);
    EXPECT_EQ(slots[0][2], 2.5);
    // The text "0.003" reaches the number scanner as written.
    double scanned = 0;
    scanValues("0.003", 5, &scanned, 1);
    EXPECT_EQ(slots[1][0], scanned);
    EXPECT_EQ(slots[1][1], -6.0);
    EXPECT_EQ(slots[1][2], 7.0);
    EXPECT_NE(readFile(dir / "t.dat").find("\ny\n"), std::string::npos);  // the label line
}

TEST_F(SomtoolConvert, TableFromStandardInput) {
    writeFile(dir / "in.txt", "5 6\n");
    const RunResult run = runProgram(SOMTOOL_BINARY, dir, {"convert", "--param-out", "p.dat", "-"}, "in.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "record 0, table line 1\n\n5 6\n");
}

TEST_F(SomtoolConvert, DelimiterOption) {
    writeFile(dir / "s.txt", "1;2\n3;4\n");
    const RunResult run = runSomtool(dir, {"convert", "--delimiter", ";", "s.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "record 0, table line 1\n\n1 2\nrecord 1, table line 2\n\n3 4\n");
}

struct ConvertError {
    const char* what;
    std::string table;
    std::vector<std::string> arguments;
    std::string message;
};

TEST_F(SomtoolConvert, ErrorsNameTheRowAndColumn) {
    const ConvertError cases[] = {
        {"not a number", "a,b\n1,2\n3,abc\n", {"--header"}, "t.csv:3: row 1, column 2 (\"b\"): \"abc\" is not a number"},
        {"empty cell", "1,2\n3,\n", {}, "t.csv:2: row 1, column 2: \"\" is not a number"},
        {"infinite", "1,inf\n", {}, "t.csv:1: row 0, column 2: \"inf\" is not a number"},
        {"short row", "1,2,3\n4,5\n", {}, "t.csv:2: row 1 has 2 cells; column 3 is missing"},
        {"unknown name", "a,b\n1,2\n", {"--header", "--columns", "c"}, "--columns: no column is named 'c'"},
        {"name without header", "1,2\n", {"--label", "b"}, "--label: 'b' is not a column number (names need --header)"},
        {"open quote", "1,\"2\n", {}, "t.csv:1: a quoted cell never ends"},
        {"no rows", "a,b\n", {"--header"}, "t.csv: the table has no data row"},
    };
    for (const ConvertError& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "t.csv", c.table);
        std::vector<std::string> arguments = {"convert", "-o", "out.dat", "--param-out", "out.param"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back("t.csv");
        const RunResult run = runSomtool(dir, arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "somtool: " + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "out.dat"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out.param"));
    }
}

}  // namespace
