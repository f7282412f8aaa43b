// somtool as a user meets it: help, and failures that end with one line on
// standard error, exit status 1 and no output file written or damaged.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "somtool_harness.h"

namespace {

namespace fs = std::filesystem;

TEST(SomtoolHelp, OverviewListsEveryCommand) {
    const auto dir = scratchDirectory("help");
    const RunResult run = runSomtool(dir, {"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* command : {"init", "convert", "quality", "bmu", "plot", "export", "check", "train", "help"})
        EXPECT_NE(run.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
}

TEST(SomtoolHelp, VersionOfTheProject) {
    const RunResult run = runSomtool(scratchDirectory("help"), {"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("somtool ") + SOMTRAIN_VERSION + " (somtrain " + SOMTRAIN_VERSION + ")\n");
}

TEST(SomtoolHelp, HelpCommandAndHelpOptionAgree) {
    const auto dir = scratchDirectory("help");
    for (const char* command : {"init", "convert", "quality", "bmu", "plot", "export", "check", "train"}) {
        const RunResult viaHelp = runSomtool(dir, {"help", command});
        const RunResult viaOption = runSomtool(dir, {command, "--help"});
        EXPECT_EQ(viaHelp.status, 0);
        EXPECT_EQ(viaOption.status, 0);
        EXPECT_EQ(viaHelp.out, viaOption.out);
        EXPECT_EQ(viaHelp.out.rfind(std::string("Usage: somtool ") + command, 0), 0u) << command;
    }
}

struct FailureCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string message;  // a part of the error line
};

// A directory where every command would succeed but for the one fault of
// each case: param.dat of three components, a 2 x 2 map, a data file.
class SomtoolFailures : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratchDirectory("failures");
        writeFile(dir / "param.dat", parameterText(3, 3, 1, 100, 1, 4, 0));
        writeFile(dir / "weight.final", mapText(2, 2, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
        // The same geometry written with two components per node.
        writeFile(dir / "narrow.map", mapText(2, 2, 2, {0, 0, 1, 1, 2, 2, 3, 3}));
        writeFile(dir / "wide.map", mapText(2, 2, 4, std::vector<double>(16, 0.5)));
        writeFile(dir / "empty.map", "0 2\n");
        writeFile(dir / "d.dat", "\n\n1 2 3\n\n\n4 5 6\n");
        writeFile(dir / "t.csv", "1,2\n");
        writeFile(dir / "keep.out", "kept\n");
    }
    std::filesystem::path dir;
};

TEST_F(SomtoolFailures, OneLineExitOneNoOutput) {
    const FailureCase cases[] = {
        {"missing data file", {"quality", "gone.dat"}, "gone.dat: cannot open: No such file or directory"},
        {"missing map", {"bmu", "--map", "gone.map", "d.dat"}, "gone.map: cannot open"},
        {"missing param.dat", {"init", "--param", "gone.par", "--rows", "2", "--cols", "2", "d.dat"}, "gone.par: cannot open"},
        {"missing table", {"convert", "gone.csv"}, "gone.csv: cannot open"},
        {"map narrower than DIMENSION", {"quality", "--map", "narrow.map", "d.dat"}, "narrow.map: holds 18 numbers, fewer than the 22 of a 2 x 2 map of 3 weights per node (DIMENSION)"},
        {"map narrower than DIMENSION, plot", {"plot", "--kind", "umatrix", "--map", "narrow.map", "-o", "p.png"}, "narrow.map"},
        {"map wider than DIMENSION", {"bmu", "--map", "wide.map", "d.dat"}, "wide.map: holds 26 numbers, more than the 22"},
        {"no node, quality", {"quality", "--map", "empty.map", "d.dat"}, "empty.map: the map has no node"},
        {"no node, bmu", {"bmu", "--map", "empty.map", "d.dat"}, "empty.map: the map has no node"},
        {"no node, plot", {"plot", "--kind", "rgb", "--map", "empty.map", "-o", "p.svg"}, "empty.map: the map has no node"},
        {"no node, init", {"init", "--rows", "0", "--cols", "2", "d.dat"}, "--rows: expected a whole number from 1"},
        {"rows beyond MaxMapSize", {"init", "--rows", "5", "--cols", "2", "d.dat"}, "--rows: 5 is more than MaxMapSize (4)"},
        {"unknown option", {"quality", "--colour", "d.dat"}, "quality: unknown option --colour"},
        {"unknown short option", {"bmu", "-x", "d.dat"}, "bmu: unknown option -x"},
        {"option without its value", {"init", "d.dat", "--rows"}, "init: option --rows needs a value"},
        {"value given to a flag", {"convert", "--header=yes", "t.csv"}, "convert: option --header takes no value"},
        {"bad number", {"init", "--rows", "2x", "--cols", "2", "d.dat"}, "--rows: expected a whole number from 1 to 2147483647, got '2x'"},
        {"bad seed", {"init", "--rows", "2", "--cols", "2", "--seed", "-1", "d.dat"}, "--seed: expected a whole number"},
        {"bad method", {"init", "--rows", "2", "--cols", "2", "--method", "cubic", "d.dat"}, "--method: expected one of random, linear, got 'cubic'"},
        {"bad kind", {"plot", "--kind", "pie", "-o", "p.png"}, "--kind: expected one of umatrix, component, hits, rgb"},
        {"component beyond DIMENSION", {"plot", "--kind", "component", "--component", "3", "-o", "p.png"}, "--component: component 3 does not exist"},
        {"rgb of two", {"plot", "--kind", "rgb", "--rgb", "0,1", "-o", "p.png"}, "--rgb: expected three components"},
        {"picture format", {"plot", "--kind", "rgb", "-o", "p.jpg"}, "must end in .png or .svg"},
        {"bad delimiter", {"convert", "--delimiter", "ab", "t.csv"}, "--delimiter: expected one character"},
        {"no data file", {"quality"}, "quality: no data file given"},
        {"unknown command", {"learn"}, "unknown command 'learn'"},
    };
    const std::vector<std::string> before = listDirectory(dir);
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult run = runSomtool(dir, c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("somtool: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(listDirectory(dir), before);
    }
}

TEST_F(SomtoolFailures, FailedRunLeavesAnExistingOutputFileAsItWas) {
    const std::vector<std::vector<std::string>> runs = {
        {"quality", "-o", "keep.out", "--map", "narrow.map", "d.dat"},
        {"bmu", "-o", "keep.out", "gone.dat"},
        {"init", "--rows", "2", "--cols", "2", "-o", "keep.out", "gone.dat"},
        {"convert", "-o", "keep.out", "gone.csv"},
    };
    const std::vector<std::string> before = listDirectory(dir);
    for (const auto& arguments : runs) {
        const RunResult run = runSomtool(dir, arguments);
        EXPECT_EQ(run.status, 1) << arguments[0];
        EXPECT_EQ(readFile(dir / "keep.out"), "kept\n") << arguments[0];
        EXPECT_EQ(listDirectory(dir), before) << arguments[0];
    }
}

TEST_F(SomtoolFailures, NothingOnStandardErrorWhenItIsNoTerminal) {
    const RunResult quality = runSomtool(dir, {"quality", "d.dat"});
    EXPECT_EQ(quality.status, 0);
    EXPECT_EQ(quality.err, "");
    const RunResult init = runSomtool(dir, {"init", "--rows", "2", "--cols", "2", "--method", "linear", "d.dat"});
    EXPECT_EQ(init.status, 0);
    EXPECT_EQ(init.err, "");
}

TEST_F(SomtoolFailures, ProgressBarOnATerminal) {
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        execl(SOMTOOL_BINARY, SOMTOOL_BINARY, "quality", "-o", "q.txt", "d.dat", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(terminal, buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    EXPECT_NE(seen.find("quality ["), std::string::npos) << seen;
    EXPECT_NE(seen.find("100%"), std::string::npos) << seen;
    EXPECT_EQ(readFile(dir / "q.txt").rfind("quantization error: ", 0), 0u);
}

}  // namespace
