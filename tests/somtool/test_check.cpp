// somtool check: each finding from a small file that shows it, the report
// read by hand, and the exit status that tells findings from errors.
#include <gtest/gtest.h>

#include "data_file_survey.h"
#include "somtool_harness.h"

namespace {

// One data file and what the check must answer to it. The report is compared as a whole, so
// wording, line numbers and the order of findings all count. Status is 0 when the report holds
// only the record count and 1 when it holds a finding.
struct CheckCase {
    const char* what;
    std::string file;    // d.dat
    std::string report;  // standard output
    int status;
};

// Records of two header lines and one data line of three numbers, at most
// three records from a file.
TEST(SomtoolCheck, EachFindingFromAFileThatShowsIt) {
    const std::filesystem::path dir = scratchDirectory("check");
    // Written once and shared by all cases below. The limit of three records is what makes the
    // five-record case leave some unread, and DIMENSION 3 matches the three numbers of a data
    // line.
    writeFile(dir / "param.dat", parameterText(3, 3, 1, 3, 1, 4, 0));
    const CheckCase cases[] = {
        {"nothing to report", "r\nh\n1 2 3\nr\nh\n2 3 4\n\n\n", "d.dat: 2 records\n", 0},
        {"records left unread", "r\nh\n1 2 3\nr\nh\n1 2 3\nr\nh\n1 2 3\nr\nh\n1 2 3\nr\nh\n1 2 3\n",
         "d.dat: 3 records\n"
         "d.dat:10: MaxNumberOfData (3) leaves the rest of the file unread: about 2 more records, 6 lines\n",
         1},
        {"a short data line", "r\nh\n1 2 3\nr\nh\n4 5\nr\nh\n6\n",
         "d.dat: 3 records\n"
         "d.dat:6: the data line supplies 2 of NumberOfDataInLine (3) numbers; zeros fill the rest (and 1 more line)\n",
         1},
        {"exponent forms on three lines", "r\nh\n1e3 1 1\nr\nh\n1 -1.e0 1\nr\nh\n1 2E-1 1\n",
         "d.dat: 3 records\n"
         "d.dat:3: \"1e3\" is read as several numbers: the data files have no exponent form (somtool convert "
         "rewrites it) (and 2 more lines)\n",
         1},
        {"exponent form", "r\nh\n5.1e+00 3.5e+00 1.4e+00\n",
         "d.dat: 1 record\n"
         "d.dat:3: \"5.1e+00\" is read as several numbers: the data files have no exponent form (somtool convert "
         "rewrites it)\n",
         1},
        {"a leading plus", "r\nh\n+1 2 3\n",
         "d.dat: 1 record\n"
         "d.dat:3: \"+1\": a '+' is no part of a number in the data files; it separates numbers\n",
         1},
        {"digit groups", "r\nh\n1,234,567 1 2\n",
         "d.dat: 1 record\n"
         "d.dat:3: \"1,234,567\" is read as one number per digit group: commas separate numbers\n",
         1},
        {"decimal commas", "r\nh\n5,1 3,5 1,4\nr\nh\n1 2 3\n",
         "d.dat: 2 records\n"
         "d.dat:3: \"5,1 3,5 1,4\": every number has a decimal comma, which separates numbers: each is read as "
         "two\n",
         1},
        {"no record", "", "d.dat: 0 records\nrecords: none; every iteration would leave the map as it was\n", 1},
        {"commas between numbers are no decimal commas", "r\nh\n1,2,3\n", "d.dat: 1 record\n", 0},
        {"a map file", "1 1\n0 0\n1 2 3\n",
         "d.dat:1: looks like a map file (1 rows and 1 columns, then node (0, 0)), not a data file\n"
         "d.dat: 1 record\n",
         1},
        {"a map file of a hexagonal map", "1 1 hexagonal toroidal\n0 0\n1 2 3\n",
         "d.dat:1: looks like a map file (1 rows and 1 columns, then node (0, 0)), not a data file\n"
         "d.dat: 1 record\n",
         1},
        {"a table with a header row", "name,a,b\nx,1,2\ny,3,4\n",
         "d.dat:1: looks like a table of cells separated by ',' with a header row, not a data file: somtool "
         "convert --header makes a data file of it\n"
         "d.dat: 1 record\n"
         "d.dat:3: the data line supplies 2 of NumberOfDataInLine (3) numbers; zeros fill the rest\n",
         1},
        // (The other components have no spread to compare with.)
        {"a value beyond 1e15", "r\nh\n1 2 3\nr\nh\n1 2 3000000000000000000\n",
         "d.dat: 2 records\n"
         "d.dat:4: record 1, component 2: 3e+18 is beyond 1e+15\n",
         1},
        // Standard deviations 1000 (1000, 3000) and 1 (1, 3): a factor of 1000.
        {"spreads apart", "r\nh\n1 1000 1\nr\nh\n3 3000 1\n",
         "d.dat: 2 records\n"
         "records: component 1 spreads 1000 times as much as component 0 (standard deviations 1000 and 1): the "
         "widest components decide the winners; somtool convert --scale zscore gives every column the same weight\n",
         1},
        // Row numbers: the first component counts by one from a whole number.
        {"row numbers from 1", "r\nh\n1 5 6\nr\nh\n2 7 1\nr\nh\n3 2 2\n",
         "d.dat: 3 records\n"
         "d.dat:3: component 0 counts 1, 2, 3, ... over the records: row numbers or names, as R's write.csv and "
         "pandas' to_csv write them first, which train as a component; somtool convert --drop-index leaves that "
         "column of the table out\n",
         1},
        {"row numbers from 0", "r\nh\n0 5 6\nr\nh\n1 7 1\nr\nh\n2 2 2\n",
         "d.dat: 3 records\n"
         "d.dat:3: component 0 counts 0, 1, 2, ... over the records: row numbers or names, as R's write.csv and "
         "pandas' to_csv write them first, which train as a component; somtool convert --drop-index leaves that "
         "column of the table out\n",
         1},
        {"steps of one from a fraction", "r\nh\n0.5 5 6\nr\nh\n1.5 7 1\nr\nh\n2.5 2 2\n", "d.dat: 3 records\n", 0},
        {"a step of two", "r\nh\n1 5 6\nr\nh\n2 7 1\nr\nh\n4 2 2\n", "d.dat: 3 records\n", 0},
        {"the count in another component", "r\nh\n5 1 6\nr\nh\n7 2 1\nr\nh\n2 3 2\n", "d.dat: 3 records\n", 0},
        {"a pandas table given as it is", ",a,b\n0,1,2\n1,3,4\n2,5,6\n3,7,8\n4,9,10\n",
         "d.dat:1: looks like a table of cells separated by ',' with a header row, not a data file: somtool "
         "convert --header makes a data file of it\n"
         "d.dat:1: column 1 (\"\") counts 0, 1, 2, ...: row numbers or names, as R's write.csv and pandas' to_csv "
         "write them first, which train as a component; somtool convert --drop-index leaves the column out\n"
         "d.dat: 2 records\n",
         1},
        // The mark stands in the first header line, which is skipped.
        {"a byte order mark", "\xEF\xBB\xBFr\nh\n1 2 3\n", "d.dat: 1 record\n", 0},
        // A factor of 100 exactly is not beyond it.
        {"spreads within a factor of 100", "r\nh\n1 100 1\nr\nh\n3 300 1\n", "d.dat: 2 records\n", 0},
    };
    // Each case overwrites d.dat in the same directory, so the cases must run one after another.
    // The trace names the case in a failure, since the assertions themselves are the same for all.
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "d.dat", c.file);
        const RunResult run = runSomtool(dir, {"check", "d.dat"});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.report);
        // Findings belong to standard output; standard error stays empty even when the status is
        // 1.
        EXPECT_EQ(run.err, "");
    }
}

// Two data lines of one number against DIMENSION 3: component 2 is never read.
TEST(SomtoolCheck, RecordsShorterThanDimension) {
    const std::filesystem::path dir = scratchDirectory("check");
    // One number on a line and two data lines make a record of four lines, headers included, so
    // the file below is exactly one complete record. The finding comes from the parameters alone:
    // 2 * 1 = 2 numbers cannot fill 3 components. It is printed before the data file's record
    // count and is enough to make the status 1.
    writeFile(dir / "param.dat", parameterText(3, 1, 2, 3, 1, 4, 0));
    writeFile(dir / "d.dat", "r\nh\n1\n2\n");
    const RunResult run = runSomtool(dir, {"check", "d.dat"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "param.dat: NumberOfLines (2) times NumberOfDataInLine (1) is 2, less than DIMENSION (3): the last "
              "components of every record are always 0\n"
              "d.dat: 1 record\n");
}

TEST(SomtoolCheck, ErrorsAreStatusTwo) {
    const std::filesystem::path dir = scratchDirectory("check");
    writeFile(dir / "param.dat", parameterText(3, 3, 1, 3, 1, 4, 0));
    writeFile(dir / "cut.dat", "r\nh\n1 2 3\nr\n");
    // The message is the entire standard error, newline included. expectFailures does not fit
    // here: it expects status 1, which for this command means findings, and only looks for a part
    // of the message.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"check", "gone.dat"}, "somtool: gone.dat: cannot open: No such file or directory\n"},
        {{"check", "cut.dat"},
         "somtool: cut.dat:4: record 1 is cut short by the end of the file: it has 1 of its 3 lines\n"},
        {{"check", "--param", "none.dat"}, "somtool: none.dat: cannot open: No such file or directory\n"},
        {{"check", "--bogus"}, "somtool: check: unknown option --bogus (see 'somtool check --help')\n"},
    };
    for (const auto& c : cases) {
        const RunResult run = runSomtool(dir, c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message);
    }
    // A table the loader cannot read: its finding comes before the error.
    writeFile(dir / "t.csv", "name,a,b\nx,1,2\ny,3,4\nz,5,6\n");
    const RunResult table = runSomtool(dir, {"check", "t.csv"});
    EXPECT_EQ(table.status, 2);
    EXPECT_EQ(table.out,
              "t.csv:1: looks like a table of cells separated by ',' with a header row, not a data file: somtool "
              "convert --header makes a data file of it\n");
    EXPECT_EQ(table.err, "somtool: t.csv:4: record 1 is cut short by the end of the file: it has 1 of its 3 lines\n");
}

// The survey in parts on many threads gives what one pass gives: the first
// occurrence of each finding and the count over the whole file.
TEST(SomtoolCheck, SurveyOfALargeFileInParts) {
    // This test calls the survey directly instead of running the program. The call below is given
    // no record layout, so the layout has to be set first: two header lines and one data line of
    // three numbers.
    setParameters({.dimension = 3, .dataInLine = 3, .lines = 1});
    std::string text;
    const long long records = 200000;
    for (long long r = 0; r < records; ++r) {
        text += "r\nh\n";
        // Records 999, 1999, ... 199999 are short, 200 in all, spread over the whole text so that
        // many parts find one and the counts must be added up. Record 150000 is not among them, as
        // 150000 % 1000 is 0, so the single exponent form lies deep in the file without disturbing
        // the other count.
        text += r % 1000 == 999 ? "1 2\n" : r == 150000 ? "1e5 2 3\n" : "1 2 3\n";
    }
    text += "\n\n";
    const FileSurvey survey = surveyDataText(text.data(), text.size(), records);
    // The two blank lines count as lines but not as text: 600002 lines, the last with text being
    // 600000.
    EXPECT_EQ(survey.lines, records * 3 + 2);
    EXPECT_EQ(survey.lastTextLine, records * 3);
    EXPECT_EQ(survey.shortLine.line, 999 * 3 + 3);
    // The count includes the first occurrence, unlike the "more lines" of the printed report.
    EXPECT_EQ(survey.shortLine.count, records / 1000);
    EXPECT_EQ(survey.shortLine.numbers, 2);
    EXPECT_EQ(survey.exponent.line, 150000 * 3 + 3);
    EXPECT_EQ(survey.exponent.count, 1);
    EXPECT_EQ(survey.exponent.example, "1e5");
    // Only the records the loader took are surveyed.
    EXPECT_EQ(surveyDataText(text.data(), text.size(), 999).shortLine.count, 0);
}

}  // namespace
