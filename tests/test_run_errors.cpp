// Failures carry their kind, the errno of the call that failed and the file
// they are about from the place that raised them, so that a face reporting
// them its own way never has to read the message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>

#include "column_table.h"
#include "data_files.h"
#include "file_replacement.h"
#include "fixtures.h"
#include "map_files.h"
#include "map_store.h"
#include "parameters.h"
#include "program_start.h"
#include "run_error.h"

namespace fs = std::filesystem;

namespace {

// The map reader on `text`, as standard input.
void readMapText(const std::string& text) {
    // The temporary file disappears when it is closed. A failed ASSERT_NE leaves only this helper,
    // not the test that called it.
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fputs(text.c_str(), stream);
    // Switching from writing to reading on one stream needs a reposition, and the reader has to
    // start at the first byte.
    std::rewind(stream);
    // The stream is closed on both paths. The bare throw passes on the same exception object, so
    // the caller can still catch it as a RunError with its kind and errno.
    try {
        initializeWeight(stream);
    } catch (...) {
        std::fclose(stream);
        throw;
    }
    std::fclose(stream);
}

TEST(RunErrors, CarryTheirKindErrnoAndFileFromWhereTheyAreRaised) {
    const fs::path directory = scratchDirectory("run-errors");
    const std::string absent = directory / "absent.dat";
    const std::string folder = directory / "folder";
    const std::string cut = directory / "cut.dat";
    const std::string shortParameters = directory / "short_param.dat";
    const std::string negative = directory / "negative_param.dat";
    const std::string unplaced = directory / "no" / "such" / "weight.final";
    fs::create_directory(folder);
    writeFile(cut, "h\nh\n1 2 3\nh\n");
    writeFile(shortParameters, "DIMENSION\n3\nNumberOfDataInLine\n");
    writeFile(negative, parameterFileText({.dimension = -1}));
    const Parameters threeInOneLine = {.dimension = 3, .dataInLine = 3, .lines = 1, .maxData = 10, .maxMapSize = 4};
    double** slots = nullptr;
    // Each call is stored as a function so that it runs inside the try block, after the parameters
    // are set. An errorNumber of 0 marks failures that no system call caused. Errors in the
    // content of a parameter file or map expect an empty file(), even where the message itself
    // names the path.
    const struct {
        const char* what;
        std::function<void()> call;
        ErrorKind kind;
        int errorNumber;
        std::string file;
        std::string message;
    } cases[] = {
        {"a data file that is not there", [&] { loadDataFile(absent.c_str(), slots); }, ErrorKind::fileOpen, ENOENT,
         absent, absent + ": cannot open: No such file or directory"},
        {"a folder given as a data file", [&] { loadDataFile(folder.c_str(), slots); }, ErrorKind::fileType, EISDIR,
         folder, folder + ": is a directory, not a data file"},
        {"a record cut short", [&] { loadDataFile(cut.c_str(), slots); }, ErrorKind::inputEndsEarly, 0, cut,
         cut + ":4: record 1 is cut short by the end of the file: it has 1 of its 3 lines"},
        // A folder opens for reading; its first read fails.
        {"a folder given as the parameter file", [&] { readParameterFile(folder.c_str()); }, ErrorKind::fileRead,
         EISDIR, folder, folder + ": cannot read: Is a directory"},
        {"a parameter file of three lines", [&] { readParameterFile(shortParameters.c_str()); },
         ErrorKind::inputEndsEarly, 0, "",
         shortParameters + ": has 3 lines; it needs 14, a label line and a value line for each of the seven parameters"},
        {"a negative DIMENSION", [&] { readParameterFile(negative.c_str()); }, ErrorKind::input, 0, "",
         negative + ":2: DIMENSION is -1; it must be 0 or more"},
        {"an empty map", [&] { readMapText(" \n"); }, ErrorKind::inputEndsEarly, 0, "",
         "standard input: the map is empty; it must begin with its numbers of rows and columns"},
        {"a word for a weight", [&] { readMapText("1 1\n0 0\n0.5 x 1\n"); }, ErrorKind::input, 0, "",
         "standard input: line 3: expected weight 1 of node (0, 0), found \"x\", which is not a number"},
        {"a map file in a folder that is not there", [&] { replaceFileContents(unplaced.c_str(), "1 1\n"); },
         ErrorKind::fileWrite, ENOENT, unplaced,
         unplaced + ": cannot create a temporary file to write it: No such file or directory"},
        {"a columns file that is not there", [&] { readColumnTable(absent); }, ErrorKind::fileOpen, ENOENT, absent,
         absent + ": cannot open: No such file or directory"},
        // 2^30 x 2^30 nodes of 2^30 components: more elements than a size
        // can count, refused before anything is allocated.
        {"a map store larger than memory can be",
         [&] {
             // The product is 2^90 elements, far beyond a 64-bit size. The globals are set inside
             // the call because setParameters runs just before it.
             DIMENSION = 1 << 30;
             xSizeOfMap = ySizeOfMap = 1 << 30;
             allocateMapStore();
         },
         ErrorKind::memory, 0, "",
         "out of memory: cannot allocate the map store of 1073741824 x 1073741824 nodes of 1073741824 components"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases can change the global parameters, as the last one does, so each starts again from
        // the same set.
        setParameters(threeInOneLine);
        try {
            c.call();
            ADD_FAILURE() << "no error raised";
        } catch (const RunError& error) {
            // Kind, errno and file are compared apart from the text, since callers are meant to
            // rely on them without parsing the message.
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.errorNumber(), c.errorNumber);
            EXPECT_EQ(error.file(), c.file);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // The last case leaves both sizes at 2^30 with no store behind them. Zero keeps later code in
    // this process from taking them for a real map.
    xSizeOfMap = ySizeOfMap = 0;
}

// What runReportingErrors writes on standard error while it runs `run`, and
// the status it returns.
struct Reported {
    // No case expects -1, so a status that was never filled in cannot pass for a result.
    int status = -1;
    std::string err;
};

// Standard error is redirected at the descriptor, so the text is caught whichever output layer
// writes it. The original descriptor is kept in a duplicate, put back after the call, and only
// then is the file read.
Reported reportedBy(const std::function<int()>& run, int failureStatus, void (*afterReport)()) {
    const fs::path file = scratchDirectory("reported") / "stderr";
    const int saved = dup(STDERR_FILENO);
    const int capture = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(capture, STDERR_FILENO);
    // Descriptor 2 now refers to the same open file, so this one is no longer needed.
    close(capture);
    Reported reported;
    reported.status = runReportingErrors(run, failureStatus, afterReport);
    dup2(saved, STDERR_FILENO);
    close(saved);
    reported.err = readFile(file);
    return reported;
}

// The hook is a plain function pointer, which a lambda converts to only if it captures nothing.
// The counter therefore lives at namespace scope, and the loop sets it to zero before each case.
int afterReports = 0;

TEST(RunErrors, ReportedAsOneLineUnderTheProgramsName) {
    // This has to come before the reports, whose expected lines start with the name given here.
    prepareProcess("somtool");
    // A returned status passes through unchanged: the second case returns 1 although its failure
    // status is 2, and the hook stays uncalled. A thrown exception gives the failure status, one
    // line and one call of the hook. The throwing lambdas state their int result because they have
    // no return statement to deduce it from.
    const struct {
        const char* what;
        std::function<int()> run;
        int failureStatus;
        Reported expected;
        int afterReports;
    } cases[] = {
        {"a run that ends well", [] { return 0; }, 1, {0, ""}, 0},
        {"findings, which are no failure", [] { return 1; }, 2, {1, ""}, 0},
        {"a failure of the run", []() -> int { raiseError(ErrorKind::usage, "check: unknown option --bogus"); }, 2,
         {2, "somtool: check: unknown option --bogus\n"}, 1},
        {"memory that ran out, with no words of its own", []() -> int { throw std::bad_alloc(); }, 1,
         {1, "somtool: out of memory\n"}, 1},
        {"an error of the standard library", []() -> int { throw std::length_error("vector::reserve"); }, 1,
         {1, "somtool: vector::reserve\n"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        afterReports = 0;
        const Reported reported = reportedBy(c.run, c.failureStatus, [] { ++afterReports; });
        EXPECT_EQ(reported.status, c.expected.status);
        EXPECT_EQ(reported.err, c.expected.err);
        EXPECT_EQ(afterReports, c.afterReports);
    }
}

}  // namespace
