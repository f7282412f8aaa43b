// The trainer's error messages that point a newcomer the way: an argument
// such as "--help" is a data file to it, and a table is not one. Only the
// message grows; the run fails as before and writes nothing.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "table_shape.h"

namespace fs = std::filesystem;

namespace {

// Runs the trainer once per case in one scratch directory and compares the exit status, standard
// output, whole error text and missing weight file.
TEST(TrainerHints, MessagesOfFailedDataFiles) {
    const fs::path directory = scratchDirectory("hints");
    // DIMENSION 3 over three lines of one number makes a record 2 + 3 = 5 lines long, which is
    // where the "of its 5 lines" in the messages comes from.
    writeFile(directory / "param.dat", parameterFileText({.dimension = 3, .dataInLine = 1, .lines = 3}));
    // A map of one node with three weights, matching the dimension, so that the failures come from
    // the data files.
    writeFile(directory / "map.txt", "1 1\n0 0\n0 0 0\n");
    // Four lines of a CSV against records of 2 + 3 lines: record 0 takes all
    // four lines but the last.
    writeFile(directory / "colors.csv", "name,red,green,blue\na,0.1,0.2,0.3\nb,0.4,0.5,0.6\nc,0.7,0.8,0.9\n");
    writeFile(directory / "short.dat", "r\nh\n1 2 3\n4 5 6\n0 0 0\nr\nh\n1 2 3\n");
    // One complete record under a name that begins with a dash. It can be opened, so the error has
    // to name "-v", the argument after it.
    writeFile(directory / "-dash.dat", "r\nh\n1 2 3\n4 5 6\n0 0 0\n");
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {"an option", {"--help"},
         "somtrain: --help: cannot open: No such file or directory; somtrain takes no options: every argument is "
         "a data file (see README.md)\n"},
        {"a missing file", {"gone.dat"}, "somtrain: gone.dat: cannot open: No such file or directory\n"},
        {"a table", {"colors.csv"},
         "somtrain: colors.csv:1: record 0 is cut short by the end of the file: it has 4 of its 5 lines; the file "
         "looks like a table: somtool convert makes data files from tables\n"},
        {"a data file cut short", {"short.dat"},
         "somtrain: short.dat:6: record 1 is cut short by the end of the file: it has 3 of its 5 lines\n"},
        {"an option after a good file", {"-dash.dat", "-v"},
         "somtrain: -v: cannot open: No such file or directory; somtrain takes no options: every argument is a "
         "data file (see README.md)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult run = runTrainer(directory, c.arguments, "map.txt");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message);
        // The cases share the directory, so a weight file left by one would also fail the cases
        // after it.
        EXPECT_FALSE(fs::exists(directory / "weight.final"));
    }
}

// A table needs at least two lines with equal numbers of cells: "a,b" alone fails, and so does a
// line of two cells followed by one of three.
TEST(TableShape, TablesAndDataFiles) {
    const struct {
        const char* what;
        std::string head;
        bool table;
        // Stays 0 when no table of delimited cells is found.
        char delimiter;
        // Independent of `table`: names above whitespace-separated numbers give a header row
        // without a delimited table, and somtool check reports either one.
        bool headerRow;
    } cases[] = {
        {"CSV with a header and a label column", "name,red\nx,0.5\ny,1\n", true, ',', true},
        {"CSV of numbers only", "1,2,3\n4,5,6\n", true, ',', false},
        {"semicolons", "a;b\n1;2\n", true, ';', true},
        {"tabs", "a\tb\n1\t2\n3\t4\n", true, '\t', true},
        {"quoted comma", "\"1,5\",2\n\"3,5\",4\n", true, ',', false},
        {"whitespace table with a header", "sepal petal\n5.1 1.4\n4.9 1.4\n", false, 0, true},
        {"data file", "colour 0\nred\n0.88 0.13 0.09\ncolour 1\ngreen\n0.1 0.8 0.1\n", false, 0, false},
        {"one line", "a,b\n", false, 0, false},
        {"cells differ", "a,b\n1,2,3\n", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TableShape shape = tableShape(c.head);
        EXPECT_EQ(shape.table, c.table);
        EXPECT_EQ(shape.delimiter, c.delimiter);
        EXPECT_EQ(shape.headerRow, c.headerRow);
    }
}

}  // namespace
