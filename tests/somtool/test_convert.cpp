// somtool convert: tables in, data files and param.dat out, read back by the
// trainer's own readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cell_numbers.h"
#include "column_table.h"
#include "command_support.h"
#include "data_files.h"
#include "parameters.h"
#include "somtool_harness.h"

namespace {

// Two tables drive dataFileNumber(). Here a cell such as "2.5E2" must come out rewritten as "250",
// while "1,5", "0x10", "nan" and "1e400" must be refused. The second table, `plain`, holds long
// digit strings and asks whether an accepted one keeps its text.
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
    // Plain digits past the largest double (which the scanner reads as
    // infinity) are no number; digits below the smallest read as 0.
    const std::string huge = std::string("1").append(309, '0');
    // 400 zeros after the point put the 1 at 1e-401, far below the smallest subnormal (about
    // 4.9e-324), so the value is 0 as a double although the cell is still a number.
    const std::string tiny = std::string("0.").append(400, '0').append("1");
    // 17 digits and 292 zeros make 309 digits, 1.7976931348623157e308, which is the largest double
    // itself. With `huge` at 1e309 the two cells stand on either side of the limit, and the limit
    // itself is accepted.
    const std::string largest = std::string("17976931348623157").append(292, '0');
    const struct {
        std::string cell;
        bool number;
    } plain[] = {{huge, false},
                 {std::string("-").append(huge).append(".5"), false},
                 {std::string("000").append(huge), false},
                 {largest, true},
                 {std::string("-").append(largest), true},
                 {tiny, true},
                 {std::string("-").append(tiny), true},
                 {std::string("000.").append(400, '0'), true}};
    // An accepted plain cell has to come back character for character: the 400 zeros of `tiny`
    // survive even though its value is 0. Leading zeros do not help a number that is too large, as
    // "000" before `huge` shows.
    for (const auto& c : plain) {
        std::string text = "unchanged";
        EXPECT_EQ(dataFileNumber(c.cell, text), c.number) << c.cell;
        if (c.number) {
            EXPECT_EQ(text, c.cell);
        }
    }
    for (const auto& c : cases) {
        // The starting text matches no expected result, so a call that reports a number without
        // storing its text fails the comparison below. What `text` holds after a refusal is not
        // checked.
        std::string text = "unchanged";
        const bool number = dataFileNumber(c.cell, text);
        EXPECT_EQ(number, c.text != nullptr) << c.cell;
        if (number) {
            EXPECT_EQ(text, c.text) << c.cell;
        }
    }
}

// Gives each convert test a scratch directory. Tests write their tables under `dir` and hand the
// tool bare file names, so those names are relative to the directory the tool is run in.
class SomtoolConvert : public ::testing::Test {
protected:
    void SetUp() override { dir = scratchDirectory("convert"); }
    std::filesystem::path dir;
};

// With neither -o nor --param-out the records go to standard output and the parameter text to
// standard error, so one run shows both. The label column is taken out of the components, which
// leaves DIMENSION at 3 for a table of four columns.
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
    // DIMENSION and NumberOfDataInLine follow from the three components, MaxNumberOfData from the
    // two records. 50, 64 and 4 are what convert writes when no option sets them.
    EXPECT_EQ(run.err,
              "DIMENSION: components of every vector\n3\n"
              "NumberOfDataInLine: values on one data line\n3\n"
              "NumberOfLines: data lines per record\n1\n"
              "MaxNumberOfData: most records taken from one data file\n2\n"
              "NumberOfIteration: training iterations\n50\n"
              "MaxMapSize: largest number of rows or columns of a map\n64\n"
              "Beta: neighbourhood radius of the first iteration\n4\n");
}

// Follows a table through to the trainer: convert writes both files, readParameterFile() takes in
// the sizes, then loadDataFile() reads the records. The parameters are read first because
// loadDataFile() is handed no sizes of its own.
TEST_F(SomtoolConvert, OutputIsReadBackByTheTrainersReaders) {
    writeFile(dir / "t.txt", "1 2.5 x 4\n-6\t7 y 0.003\n");
    // The column list sets the order of the components, not just the choice: "4,1-2" turns the row
    // "1 2.5 x 4" into 4, 1, 2.5, with x from column 3 as the label. Runs of blanks and tabs both
    // separate cells in this table.
    const RunResult run = runSomtool(dir, {"convert", "--columns", "4,1-2", "--label", "3", "-o", "t.dat",
                                           "--param-out", "p.dat", "--iterations", "9", "--beta", "2", "t.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Once -o and --param-out both name files, nothing is left for either stream, and a stray note
    // or warning would fail here.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    readParameterFile((dir / "p.dat").c_str());
    EXPECT_EQ(DIMENSION, 3);
    EXPECT_EQ(NumberOfDataInLine, 3);
    EXPECT_EQ(NumberOfLines, 1);
    EXPECT_EQ(MaxNumberOfData, 2);
    EXPECT_EQ(NumberOfIteration, 9);
    EXPECT_EQ(Beta, 2);
    // loadDataFile() sets this pointer and returns the number of records. The count is asserted,
    // not just expected, because the lines below index slots[0] and slots[1].
    double** slots = nullptr;
    ASSERT_EQ(loadDataFile((dir / "t.dat").c_str(), slots), 2);
    EXPECT_EQ(slots[0][0], 4.0);
    EXPECT_EQ(slots[0][1], 1.0);
    EXPECT_EQ(slots[0][2], 2.5);
    // The text "0.003" reaches the number scanner as written.
    double scanned = 0;
    // Comparing with the scanner's own result instead of the literal 0.003 asks that the same text
    // arrived, without also asking that the scanner and the compiler round it alike.
    scanValues("0.003", 5, &scanned, 1);
    EXPECT_EQ(slots[1][0], scanned);
    EXPECT_EQ(slots[1][1], -6.0);
    EXPECT_EQ(slots[1][2], 7.0);
    EXPECT_NE(readFile(dir / "t.dat").find("\ny\n"), std::string::npos);  // the label line
}

// The table name "-" stands for standard input, which runProgram() feeds from in.txt, its last
// argument. --param-out keeps the parameter text out of the way.
TEST_F(SomtoolConvert, TableFromStandardInput) {
    writeFile(dir / "in.txt", "5 6\n");
    const RunResult run = runProgram(SOMTOOL_BINARY, dir, {"convert", "--param-out", "p.dat", "-"}, "in.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    // A record without a label still has its label line, left empty, so the values stay on the
    // third line of the record.
    EXPECT_EQ(run.out, "record 0, table line 1\n\n5 6\n");
}

// The delimiter concerns the table alone: the data lines written are separated by blanks whatever
// the cells were split on.
TEST_F(SomtoolConvert, DelimiterOption) {
    writeFile(dir / "s.txt", "1;2\n3;4\n");
    const RunResult run = runSomtool(dir, {"convert", "--delimiter", ";", "s.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "record 0, table line 1\n\n1 2\nrecord 1, table line 2\n\n3 4\n");
}

// One refused run: a table, the options added to the usual ones, and the error text without the
// "somtool: " prefix and the line end, which the test adds.
struct ConvertError {
    const char* what;
    // A std::string rather than a C string because one table contains a NUL byte; that case passes
    // its length explicitly, or the table would end at the NUL.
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
        {"NUL byte in a cell", std::string("a\n1\n2\0003\n", 9), {"--header"},
         "t.csv:3: row 1, column 1 (\"a\"): \"2\\x003\" is not a number"},
        {"data file and param.dat one file", "1\n", {"--param-out", "./out.dat"},
         "convert: -o and --param-out name the same file './out.dat'"},
        {"columns file and param.dat one file", "1\n", {"--columns-out", "out.param"},
         "convert: --param-out and --columns-out name the same file 'out.param'"},
        {"unknown scaling", "1\n", {"--scale", "log"}, "--scale: expected one of zscore, minmax, got 'log'"},
        {"digits past the largest double", "1," + std::string(310, '9') + "\n", {},
         "t.csv:1: row 0, column 2: \"" + std::string(310, '9') + "\" is not a number"},
        // The range 2e308 and the deviation sqrt(2) x 1.7e308 are past the
        // largest double: no columns file could hold them as a factor.
        {"range past the largest double", "a,b\n0,1e308\n0,-1e308\n", {"--header", "--scale", "minmax"},
         "--scale minmax: the range of column 2 (\"b\"), from -1e+308 to 1e+308, is larger than the largest double"},
        {"deviation past the largest double", "1.7e308\n-1.7e308\n", {"--scale", "zscore"},
         "--scale zscore: the standard deviation of column 1 is larger than the largest double"},
        {"long row under a header", "price,rooms,city\n1,250,3,Rome\n", {"--header", "--label", "city"},
         "t.csv:2: row 0 has 4 cells; the header names 3 columns"},
        {"long row, no header", "1,2\n3,4\n5,6,7\n", {}, "t.csv:3: row 2 has 3 cells; row 0 has 2"},
        {"every row one longer than the header", "a b\nx 1 2\ny 3 4\n", {"--header"},
         "t.csv:2: row 0 has 3 cells; the header names 2 columns (every row has one more: row names without a "
         "header cell, as R's write.table writes them; --drop-index leaves them out)"},
        {"first column is data", "x,y\n3,4\n7,1\n9,2\n", {"--header", "--drop-index"},
         "t.csv: --drop-index: column 1 (\"x\") neither counts 1, 2, 3, ... nor is named like row names (\"\", "
         "\"Unnamed: 0\", \"X\", \"row.names\"); --columns picks the columns to keep"},
        {"two rows do not count", "5\n6\n", {"--drop-index"},
         "t.csv: --drop-index: column 1 neither counts 1, 2, 3, ... nor is named like row names (\"\", "
         "\"Unnamed: 0\", \"X\", \"row.names\"); --columns picks the columns to keep"},
        {"index named as a column", ",a\n1,5\n2,6\n3,7\n", {"--header", "--drop-index", "--columns", "1-2"},
         "--drop-index leaves column 1 out, and --columns names it"},
        {"index named as the label", ",a\n1,5\n2,6\n3,7\n", {"--header", "--drop-index", "--label", "1"},
         "--drop-index leaves column 1 out, and --label names it"},
    };
    for (const ConvertError& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "t.csv", c.table);
        // The usual options come first so that a case can give one again, the later value
        // counting: "--param-out ./out.dat" replaces out.param and then collides with -o out.dat.
        // The collision is seen although the two paths are spelled differently.
        std::vector<std::string> arguments = {"convert", "-o", "out.dat", "--param-out", "out.param"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back("t.csv");
        const RunResult run = runSomtool(dir, arguments);
        EXPECT_EQ(run.status, 1);
        // The whole of standard error is compared, so an error has to be a single line with no
        // parameter text or note before it.
        EXPECT_EQ(run.err, "somtool: " + c.message + "\n");
        // A refused table leaves neither output behind, even when the bad cell is in its last row.
        // The cases share one directory, so a file left by one of them would also fail those after
        // it.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.dat"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out.param"));
    }
}

// The tables that R and pandas write by default, a byte order mark before
// some: the row numbers or names come first, found by their count or their
// name; --drop-index leaves them out, and without it convert says so after
// the param.dat text.
TEST_F(SomtoolConvert, RowNamesOfRAndPandas) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string note = "convert: note: ";
    // In `kept` and `dropped` a '|' separates the data lines, and nullptr stands for a run that
    // must fail: the write.table form without --drop-index, because its rows are one cell longer
    // than the header, and the x,y table with it, because 3, 7, 9 is neither a count nor under a
    // row-name heading.
    const struct {
        const char* what;
        std::string table;
        std::vector<std::string> options;
        const char* kept;     // the data lines with the first column
        const char* dropped;  // with --drop-index
        // Empty for three cases: write.table output is refused before a note could matter,
        // "--columns a" has already left the index out, and the x,y table has no index to speak
        // of.
        std::string noted;    // how the note names the column ("" for no note)
    } cases[] = {
        {"R write.csv",
         "\"\",\"Sepal.Length\",\"Species\"\n\"1\",5.1,\"setosa\"\n\"2\",4.9,\"setosa\"\n\"3\",4.7,\"setosa\"\n",
         {"--label", "Species"}, "1 5.1|2 4.9|3 4.7", "5.1|4.9|4.7", "column 1 (\"\") counts 1, 2, 3, ..."},
        {"R write.csv of rows 51 on", "\"\",\"a\"\n\"51\",7\n\"52\",8\n\"53\",9\n", {}, "51 7|52 8|53 9", "7|8|9",
         "column 1 (\"\") counts 51, 52, 53, ..."},
        {"pandas to_csv", ",a,b\n0,1.5,2\n1,2.5,3\n2,3.5,4\n", {}, "0 1.5 2|1 2.5 3|2 3.5 4", "1.5 2|2.5 3|3.5 4",
         "column 1 (\"\") counts 0, 1, 2, ..."},
        {"pandas after a round trip, shuffled", "Unnamed: 0,a\n5,1\n9,2\n2,3\n", {}, "5 1|9 2|2 3", "1|2|3",
         "column 1 is named \"Unnamed: 0\""},
        {"R read.csv and write.csv again", "\"X\",\"a\"\n\"3\",1\n\"1\",2\n\"2\",3\n", {}, "3 1|1 2|2 3", "1|2|3",
         "column 1 is named \"X\""},
        {"R row.names", "row.names\ta\n10\t1\n20\t2\n", {}, "10 1|20 2", "1|2", "column 1 is named \"row.names\""},
        {"R write.table: no header cell", "\"a\" \"b\"\n\"x\" 1 2\n\"y\" 3 4\n", {}, nullptr, "1 2|3 4", ""},
        {"a byte order mark first", bom + "\"\",\"a\"\n\"1\",7\n\"2\",8\n\"3\",9\n", {"--columns", "a"}, "7|8|9",
         "7|8|9", ""},
        {"a first column that is data", "x,y\n3,4\n7,1\n9,2\n", {}, "3 4|7 1|9 2", nullptr, ""},
    };
    // Reduces convert's output to its data lines, joined by '|', so that a case can state them in
    // one short string. It takes one data line per record, which is what these narrow tables give.
    const auto dataLines = [](const std::string& data) {
        std::string lines;
        for (std::size_t start = 0; (start = data.find(", table line ", start)) != std::string::npos;) {
            start = data.find('\n', data.find('\n', start) + 1) + 1;
            if (!lines.empty()) lines += '|';
            lines.append(data, start, data.find('\n', start) - start);
        }
        return lines;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "t.csv", c.table);
        // Each table is converted twice, as it is and with --drop-index, so the detection of the
        // column and its removal are checked on the same input.
        for (const bool drop : {false, true}) {
            SCOPED_TRACE(drop ? "--drop-index" : "as it is");
            // --param-out keeps the parameter text off standard error, which then holds the note
            // or nothing. Without -o the records stay on standard output for dataLines().
            std::vector<std::string> arguments = {"convert", "--header", "--param-out", "p.dat", "--columns-out",
                                                  "c.csv"};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            if (drop) arguments.push_back("--drop-index");
            arguments.push_back("t.csv");
            const RunResult run = runSomtool(dir, arguments);
            const char* expected = drop ? c.dropped : c.kept;
            if (expected == nullptr) {
                EXPECT_EQ(run.status, 1) << run.out;
                continue;
            }
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(dataLines(run.out), expected);
            // The note is due just when the index column would be trained on. With --drop-index
            // the column is gone, and standard error has to be empty.
            if (!drop && !c.noted.empty()) {
                EXPECT_EQ(run.err, note + c.noted +
                                       ": row numbers or names, as R's write.csv and pandas' to_csv write them first, "
                                       "which would train as a component; --drop-index leaves the column out\n");
            } else {
                EXPECT_EQ(run.err, "");
            }
        }
    }
    // The byte order mark is no part of the first name, and the columns
    // file of a table without one has the names alone.
    writeFile(dir / "t.csv", bom + "Sepal.Length,Species\n5.1,setosa\n");
    // Sepal.Length comes straight after the mark, so asking for it by name would find no such
    // column if the three bytes were kept as part of the name.
    const RunResult named = runSomtool(dir, {"convert", "--header", "--columns", "Sepal.Length", "--label", "Species",
                                             "--param-out", "p.dat", "--columns-out", "c.csv", "t.csv"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(readFile(dir / "c.csv"), "component,name,scale,offset,factor\n0,Sepal.Length,identity,0,1\n");
    EXPECT_EQ(named.out, "record 0, table line 2\nsetosa\n5.1\n");
}

// Each column scaled by its own offset and factor, worked by hand: a is
// 1, 2, 3 (mean 2, sample deviation 1; smallest 1, range 2), b is 100, 300,
// 200 (mean 200, deviation 100; smallest 100, range 200). The columns file
// maps every scaled value back to the table's.
TEST_F(SomtoolConvert, ScalingRoundTrip) {
    writeFile(dir / "t.csv", "name,a,b\nx,1,100\ny,2,300\nz,3,200\n");
    // Expected values are (cell - offset) / factor. For b in row y, zscore gives (300 - 200) / 100
    // = 1 and minmax (300 - 100) / 200 = 1; for a in row y they give 0 and 0.5.
    const struct {
        const char* scale;
        std::vector<double> offset, factor;
        const char* data;
    } cases[] = {
        {"zscore", {2, 200}, {1, 100}, "x\n-1 -1\n|y\n0 1\n|z\n1 0\n"},
        {"minmax", {1, 100}, {2, 200}, "x\n0 0\n|y\n0.5 1\n|z\n1 0.5\n"},
    };
    const double table[3][2] = {{1, 100}, {2, 300}, {3, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        const RunResult run = runSomtool(dir, {"convert", "--header", "--label", "name", "--scale", c.scale,
                                               "--columns-out", "cols.csv", "-o", "t.dat", "--param-out", "p.dat",
                                               "t.csv"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::string records;
        const std::string data = readFile(dir / "t.dat");
        // Unlike dataLines above, this keeps the label line with the data line and drops just the
        // "record N, table line M" line. It splits at the next "record ", so a label containing
        // that word would break it.
        for (std::size_t start = 0; (start = data.find(", table line ", start)) != std::string::npos;) {
            start = data.find('\n', start) + 1;
            const std::size_t end = data.find("record ", start);
            if (!records.empty()) records += '|';
            // For the last record find() gives npos, which as a length means the rest of the
            // string; subtracting start from it first would be needless.
            records.append(data, start, end == std::string::npos ? end : end - start);
        }
        EXPECT_EQ(records, c.data);
        const std::vector<ColumnInfo> columns = readColumnTable((dir / "cols.csv").string());
        ASSERT_EQ(columns.size(), 2u);
        // The parameters are read again for each scaling, before the data file they belong to.
        readParameterFile((dir / "p.dat").c_str());
        double** slots = nullptr;
        ASSERT_EQ(loadDataFile((dir / "t.dat").c_str(), slots), 3);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(columns[k].name, k == 0 ? "a" : "b");
            EXPECT_EQ(columns[k].scale, c.scale);
            EXPECT_EQ(columns[k].offset, c.offset[k]);
            EXPECT_EQ(columns[k].factor, c.factor[k]);
            // Exact equality is possible because the numbers were chosen to scale without
            // rounding: b in row y under zscore is 200 + 100 x 1 = 300. `k` is the component and
            // `r` the record, while slots and table are both indexed by record first.
            for (int r = 0; r < 3; ++r) EXPECT_EQ(originalUnits(columns[k], slots[r][k]), table[r][k]);
        }
    }
    // Without --scale the table is the identity.
    const RunResult plain = runSomtool(dir, {"convert", "--header", "--columns", "b", "--columns-out", "cols.csv",
                                             "-o", "t.dat", "--param-out", "p.dat", "t.csv"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(readFile(dir / "cols.csv"), "component,name,scale,offset,factor\n0,b,identity,0,1\n");
}

// Columns at the edges of the doubles, scaled without overflow, worked by
// hand: every value written is finite and the columns file takes each back to
// the table's value.
TEST_F(SomtoolConvert, ScalingAtTheEdgesOfTheDoubles) {
    // The expected deviations are written with these roots so that they can be set against the
    // working beside each case.
    const double root2 = std::sqrt(2.0), root3 = std::sqrt(3.0);
    const struct {
        const char* what;
        const char* scale;
        std::vector<double> column;
        // The expected offset and factor must not overflow while being computed here either: the
        // mean is written 1e308 * (3.5 / 3), because 3.5e308 is already past the largest double.
        double offset, factor;
        // In the subnormal case 1e-320 and 5e-321 are stored as 2024 and 1012 steps of the
        // smallest double, so their ratio is 0.5 in spite of the few digits left.
        std::vector<double> scaled;
    } cases[] = {
        // Mean 0; squares 1e616 twice, over 1: deviation sqrt(2) x 1e308.
        {"both signs near the largest double", "zscore", {1e308, -1e308}, 0, root2 * 1e308, {1 / root2, -1 / root2}},
        // Mean 3.5e308 / 3; differences -1/6, -1/6, 1/3 of 1e308, squares
        // summing to 1/6, over 2: deviation 1e308 / (2 sqrt 3).
        {"a sum past the largest double", "zscore", {1e308, 1e308, 1.5e308}, 1e308 * (3.5 / 3), 1e308 / (2 * root3),
         {-root3 / 3, -root3 / 3, 2 * root3 / 3}},
        // Squares of 1e-400 fall below the smallest double; the deviation,
        // 1e-200, does not.
        {"differences whose squares are below the subnormals", "zscore", {1e-200, 2e-200, 3e-200}, 2e-200, 1e-200,
         {-1, 0, 1}},
        {"a range near the largest double", "minmax", {1.7e308, 1e308}, 1e308, 0.7e308, {1, 0}},
        {"a subnormal range", "minmax", {0, 1e-320, 5e-321}, 0, 1e-320, {0, 1, 0.5}},
    };
    // A relative tolerance of 1e-14, with 1e-300 as the least magnitude: an expected 0 allows an
    // error of 1e-314 and no more. An infinity or a NaN fails the comparison.
    auto near = [](double got, double expected) {
        return std::fabs(got - expected) <= 1e-14 * std::max(std::fabs(expected), 1e-300);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string table;
        // One number per line and no header: a table of a single column, with as many records as
        // values.
        for (double v : c.column) table += exactNumber(v) + "\n";
        writeFile(dir / "t.csv", table);
        const RunResult run = runSomtool(dir, {"convert", "--scale", c.scale, "--columns-out", "cols.csv", "-o",
                                               "t.dat", "--param-out", "p.dat", "t.csv"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<ColumnInfo> columns = readColumnTable((dir / "cols.csv").string());
        ASSERT_EQ(columns.size(), 1u);
        EXPECT_TRUE(near(columns[0].offset, c.offset)) << exactNumber(columns[0].offset);
        // A subnormal factor has fewer digits than 1e-14 of it.
        EXPECT_TRUE(c.factor < 1e-300 ? columns[0].factor == c.factor : near(columns[0].factor, c.factor))
            << exactNumber(columns[0].factor);
        readParameterFile((dir / "p.dat").c_str());
        double** slots = nullptr;
        // As in the round trip above, the count is asserted before the records are indexed; it is
        // an int, hence the cast.
        ASSERT_EQ(loadDataFile((dir / "t.dat").c_str(), slots), static_cast<int>(c.column.size()));
        for (std::size_t r = 0; r < c.column.size(); ++r) {
            // near() would turn down an infinite value as well, but this check tells an overflow
            // from a mere loss of precision.
            EXPECT_TRUE(std::isfinite(slots[r][0]));
            EXPECT_TRUE(near(slots[r][0], c.scaled[r])) << r << ": " << exactNumber(slots[r][0]);
        }
    }
}

// Takes a column table through formatColumnTable() and back through readColumnTable() without
// running the tool, so that names and numbers awkward for a CSV file can be tried directly.
TEST(SomtoolColumnTable, WrittenAndReadBack) {
    // The second name needs quoting and the third contains a line end. The numbers range from
    // 746.8932584269663, which needs all its digits, to 1e-300.
    const std::vector<ColumnInfo> columns = {{"plain", "identity", 0, 1},
                                             {"with, comma and \"quote\"", "zscore", 746.8932584269663, 0.1},
                                             {"line\nend", "minmax", -2.5, 1e-300}};
    const std::string text = formatColumnTable(columns);
    // A name with a comma or quotes is put in quotes, its own quotes doubled. The line end becomes
    // a blank, so each component stays on one line and that name is the one that does not come
    // back as it was.
    EXPECT_EQ(text,
              "component,name,scale,offset,factor\n"
              "0,plain,identity,0,1\n"
              "1,\"with, comma and \"\"quote\"\"\",zscore,746.8932584269663,0.1\n"
              "2,line end,minmax,-2.5,1e-300\n");
    const std::filesystem::path dir = scratchDirectory("columns");
    writeFile(dir / "c.csv", text);
    const std::vector<ColumnInfo> back = readColumnTable((dir / "c.csv").string());
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].name, columns[1].name);
    EXPECT_EQ(back[2].name, "line end");
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(back[k].scale, columns[k].scale);
        // Offsets and factors are compared exactly: the text written must carry enough digits to
        // give the same double again.
        EXPECT_EQ(back[k].offset, columns[k].offset);
        EXPECT_EQ(back[k].factor, columns[k].factor);
    }
    // Saved again by a spreadsheet, with a byte order mark first.
    writeFile(dir / "c.csv", "\xEF\xBB\xBF" + text);
    const std::vector<ColumnInfo> saved = readColumnTable((dir / "c.csv").string());
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].name, "plain");
    EXPECT_EQ(saved[1].offset, 746.8932584269663);
    // Anywhere else the mark is text: not the header.
    writeFile(dir / "c.csv", " \xEF\xBB\xBF" + text);
    EXPECT_THROW(readColumnTable((dir / "c.csv").string()), std::exception);
}

// Each text breaks one rule of the columns file: it starts with the header, its components count
// up from 0 in order, and a line has five cells, a known scale, a finite offset and a finite
// factor other than 0. An unclosed quote swallows the commas after it, so that line is reported as
// short of cells.
TEST(SomtoolColumnTable, ErrorsNameTheLine) {
    const std::string header = "component,name,scale,offset,factor\n";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "c.csv: not a columns file: it is empty"},
        {"name,red\n", "c.csv:1: not a columns file"},
        {header + "1,a,identity,0,1\n", "c.csv:2: expected component 0, found \"1\""},
        {header + "0,a,identity,0\n", "c.csv:2: expected five cells"},
        {header + "0,\"a,identity,0,1\n", "c.csv:2: expected five cells"},
        {header + "0,a,log,0,1\n", "c.csv:2: scale \"log\" is not identity, zscore or minmax"},
        {header + "0,a,zscore,nan,1\n", "c.csv:2: offset \"nan\" is not a finite number"},
        {header + "0,a,zscore,1,0\n", "c.csv:2: factor \"0\" is not a finite number other than 0"},
    };
    const std::filesystem::path dir = scratchDirectory("columns");
    for (const auto& c : cases) {
        writeFile(dir / "c.csv", c.text);
        try {
            readColumnTable((dir / "c.csv").string());
            // Reached when no exception came. ADD_FAILURE records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << c.message;
        } catch (const std::exception& error) {
            const std::string message = error.what();
            // The message is searched for the expected text, not compared whole, because the
            // reader is given a path with the scratch directory before c.csv.
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
}

}  // namespace
