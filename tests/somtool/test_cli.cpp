// somtool as a user meets it: help, and failures that end with one line on
// standard error, exit status 1 and no output file written or damaged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "somtool_harness.h"

namespace {

namespace fs = std::filesystem;

// Runs the somtool program in scratch directories and checks its exit status, its two output
// streams and the files it leaves behind. The help tests need no input. The others share a fixture
// that lays out a small valid set of inputs, beside files with one deliberate fault and links to a
// full device. Tables of cases then go through one loop of checks, with directory listings taken
// before and after to show stray files. Later tests send a known codebook to pipes, device nodes
// and links, run somtool through a shell to fill one stream, and put it on a pseudo-terminal to
// see its progress bar.
TEST(SomtoolHelp, OverviewListsEveryCommand) {
    const auto dir = scratchDirectory("help");
    const RunResult run = runSomtool(dir, {"--help"});
    EXPECT_EQ(run.status, 0);
    // The line break, two spaces and trailing space around the name make it count only as an entry
    // of the command list; the same word inside a sentence does not match.
    for (const char* command : {"init", "convert", "quality", "bmu", "predict", "plot", "export", "check", "train", "help"})
        EXPECT_NE(run.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
}

TEST(SomtoolHelp, VersionOfTheProject) {
    const RunResult run = runSomtool(scratchDirectory("help"), {"--version"});
    EXPECT_EQ(run.status, 0);
    // The whole output is compared, so an extra line or a missing line end fails too.
    EXPECT_EQ(run.out, std::string("somtool ") + SOMTRAIN_VERSION + " (somtrain " + SOMTRAIN_VERSION + ")\n");
}

TEST(SomtoolHelp, HelpCommandAndHelpOptionAgree) {
    const auto dir = scratchDirectory("help");
    for (const char* command : {"init", "convert", "quality", "bmu", "predict", "plot", "export", "check", "train"}) {
        const RunResult viaHelp = runSomtool(dir, {"help", command});
        const RunResult viaOption = runSomtool(dir, {command, "--help"});
        EXPECT_EQ(viaHelp.status, 0);
        EXPECT_EQ(viaOption.status, 0);
        EXPECT_EQ(viaHelp.out, viaOption.out);
        // rfind with position 0 can match only at the very start, so this is a "starts with"
        // check: 0 when the usage line comes first, npos otherwise. The equality above alone would
        // accept two identical wrong texts.
        EXPECT_EQ(viaHelp.out.rfind(std::string("Usage: somtool ") + command, 0), 0u) << command;
    }
}

// One command line with a single fault. The arguments are passed without a shell, and the message
// is searched for inside the error line, so it may leave out the "somtool: " in front.
struct FailureCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string message;  // a part of the error line
};

// A directory where every command would succeed but for the one fault of
// each case: param.dat of three components, a 2 x 2 map, a data file.
class SomtoolFailures : public ::testing::Test {
protected:
    // GoogleTest calls this before each test of the fixture, so a test may rewrite these files.
    // The directory has to come back without the earlier links, because create_symlink throws when
    // the name exists.
    void SetUp() override {
        dir = scratchDirectory("failures");
        // The 4 is the MaxMapSize the cases run against: 2 rows fit, --rows 5 is refused.
        writeFile(dir / "param.dat", parameterText(3, 3, 1, 100, 1, 4, 0));
        // Node n holds n in its three components. Runs that name no --map use this map, and the
        // expected codebook further down is worked from it, so changing these weights means
        // changing that text.
        writeFile(dir / "weight.final", mapText(2, 2, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
        // The same geometry written with two components per node.
        writeFile(dir / "narrow.map", mapText(2, 2, 2, {0, 0, 1, 1, 2, 2, 3, 3}));
        // The reader is expected to count numbers: two for the size, then two for the position and
        // the weights of each node. Three weights need 2 + 4 x (2 + 3) = 22; this file has 2 + 4 x
        // (2 + 4) = 26 and narrow.map 2 + 4 x (2 + 2) = 18, the figures quoted in the messages.
        writeFile(dir / "wide.map", mapText(2, 2, 4, std::vector<double>(16, 0.5)));
        // A header of 0 rows and 2 columns with nothing after it: readable, but a map without
        // nodes.
        writeFile(dir / "empty.map", "0 2\n");
        writeFile(dir / "d.dat", "\n\n1 2 3\n\n\n4 5 6\n");
        writeFile(dir / "t.csv", "1,2\n");
        // Both values are finite doubles, but their difference, 2e308, is past the largest one
        // (about 1.8e308), so only the range overflows.
        writeFile(dir / "huge.csv", "1e308\n-1e308\n");
        // 1 x 50001 nodes (of 3 weights, two of them on no line): past the
        // work Ward's method is allowed.
        std::string line = "1 50001\n";
        // With three components the work is 50001 x 50001 x (3 + 3), about 1.5e10, against a limit
        // of 1e10. The weights repeat with period 5, which keeps the text short.
        for (int j = 0; j < 50001; ++j) line += "0 " + std::to_string(j) + "\n" + std::to_string(j % 5) + " 0 0\n";
        writeFile(dir / "line.map", line);
        // The long map gets its own parameter file with a size limit of 50001, so that the limit
        // of 4 in param.dat does not stand in its way.
        writeFile(dir / "line.par", parameterText(3, 3, 1, 100, 1, 50001, 0));
        // Known bytes that a failed run must leave alone.
        writeFile(dir / "keep.out", "kept\n");
        // Outputs on a device that is always full, reached by links.
        std::filesystem::create_symlink("/dev/full", dir / "full");
        // plot accepts only names ending in .png or .svg, so a link called "full" would be refused
        // for its name before anything was written.
        std::filesystem::create_symlink("/dev/full", dir / "full.png");
    }
    // Also the directory somtool runs in, which is why the cases can use bare file names.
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
        {"range past the largest double", {"convert", "--scale", "minmax", "-o", "h.dat", "huge.csv"},
         "--scale minmax: the range of column 1, from -1e+308 to 1e+308, is larger than the largest double"},
        {"Ward past its work",
         {"cluster", "--k", "2", "--method", "ward", "--param", "line.par", "--map", "line.map", "-o", "c.csv"},
         "too large for Ward's method, whose time grows with the square of the nodes"},
        {"no data file", {"quality"}, "quality: no data file given"},
        {"unknown command", {"learn"}, "unknown command 'learn'"},
        // Every output, written to a full device: the write fails.
        {"full device, init", {"init", "--rows", "2", "--cols", "2", "-o", "full", "d.dat"}, "full: cannot write: No space left on device"},
        {"full device, convert's data", {"convert", "-o", "full", "t.csv"}, "full: cannot write: No space left on device"},
        {"full device, convert's param.dat", {"convert", "--param-out", "full", "-o", "x.dat", "t.csv"}, "full: cannot write: No space left on device"},
        {"full device, convert's columns", {"convert", "--columns-out", "full", "-o", "x.dat", "t.csv"}, "full: cannot write: No space left on device"},
        {"full device, quality", {"quality", "-o", "full", "d.dat"}, "full: cannot write: No space left on device"},
        {"full device, bmu", {"bmu", "-o", "full", "d.dat"}, "full: cannot write: No space left on device"},
        {"full device, plot", {"plot", "--kind", "umatrix", "-o", "full.png"}, "full.png: cannot write: No space left on device"},
        {"full device, cluster", {"cluster", "--k", "2", "-o", "full"}, "full: cannot write: No space left on device"},
        {"full device, view", {"view", "-o", "full"}, "full: cannot write: No space left on device"},
        {"full device, export", {"export", "--what", "codebook", "-o", "full"}, "full: cannot write: No space left on device"},
    };
    // Taken once, after SetUp and before the first case, so a file left behind by one case also
    // fails the cases after it. The listing holds names, not contents; the next test looks at
    // contents.
    const std::vector<std::string> before = listDirectory(dir);
    for (const FailureCase& c : cases) {
        // Adds the case's name to the failures reported below, since the cases share the same
        // lines of checks.
        SCOPED_TRACE(c.what);
        const RunResult run = runSomtool(dir, c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("somtool: ", 0), 0u) << run.err;
        // The first line break must be the last character, which means exactly one line, properly
        // ended. An empty text would pass here, as npos equals size() - 1 wrapped round, but the
        // prefix check above rejects it.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(listDirectory(dir), before);
    }
}

TEST_F(SomtoolFailures, FailedRunLeavesAnExistingOutputFileAsItWas) {
    // The output already exists in these runs and an input is bad, so opening or truncating the
    // output before the inputs are read would show up as lost contents.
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
        // The listing cannot see a truncated or rewritten file, so the bytes are compared as well.
        EXPECT_EQ(readFile(dir / "keep.out"), "kept\n") << arguments[0];
        // Catches a temporary file left beside the output.
        EXPECT_EQ(listDirectory(dir), before) << arguments[0];
    }
}

// Outputs that are no regular file. The map's codebook, worked from its
// weights: nodes (0, 0) to (1, 1) hold 0, 1, 2 and 3 in every component.
const std::string codebook =
    "row,col,component 0,component 1,component 2\n0,0,0,0,0\n0,1,1,1,1\n1,0,2,2,2\n1,1,3,3,3\n";

// Arguments that write the codebook of the fixture's default map to the given name, so that the
// tests below differ only in the kind of output.
std::vector<std::string> exportTo(const std::string& output) { return {"export", "--what", "codebook", "-o", output}; }

TEST_F(SomtoolFailures, FifoIsWrittenInPlace) {
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    // The reading end is open before somtool opens the writing one, so that
    // neither waits; the codebook fits in the pipe.
    const int reader = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const RunResult run = runSomtool(dir, exportTo("pipe"));
    EXPECT_EQ(run.status, 0) << run.err;
    std::string received;
    char buffer[4096];
    // somtool has ended by now, so no writer is left: the non-blocking read first drains what the
    // pipe holds and then returns 0, which ends the loop.
    ssize_t got = 0;
    while ((got = read(reader, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(got));
    close(reader);
    EXPECT_EQ(received, codebook);
    // symlink_status looks at the name itself. Writing to a temporary file and renaming it over
    // the pipe would leave a regular file here.
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(dir / "pipe")));
}

TEST_F(SomtoolFailures, DeviceNodeIsWrittenInPlace) {
    // A node of the device that /dev/null is (1, 3), made where the test may
    // make one.
    if (mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    // Making a node can succeed where opening it is refused, as on a file system mounted with
    // nodev; the test is then skipped rather than failed.
    const int probe = open((dir / "null").c_str(), O_WRONLY);
    if (probe < 0) GTEST_SKIP() << "device nodes cannot be opened on this file system: " << std::strerror(errno);
    close(probe);
    const RunResult run = runSomtool(dir, exportTo("null"));
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat status {};
    // lstat does not follow links, so a link put in the node's place would not pass for the
    // device.
    ASSERT_EQ(lstat((dir / "null").c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    // Being a character device is not enough: the device number must also be the one given to
    // mknod.
    EXPECT_EQ(status.st_rdev, makedev(1, 3));
    // And a node of /dev/full's device (1, 7) takes nothing.
    ASSERT_EQ(mknod((dir / "full-node").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    expectFailures(dir, {{exportTo("full-node"), "full-node: cannot write: No space left on device"}});
}

TEST_F(SomtoolFailures, SymbolicLinkIsFollowedToTheFileItReplaces) {
    namespace fs = std::filesystem;
    fs::create_directory(dir / "elsewhere");
    writeFile(dir / "elsewhere" / "old.csv", "old\n");
    struct Link {
        const char* what;
        std::string name, target;  // the link's target as it is written
        fs::path file;             // the file the output must land in
    };
    // The order matters: "to a link" goes through to-new.csv, the link made by the case before it.
    // In "relative to its own folder" the target old.csv counts from elsewhere/, not from the
    // working directory; resolved the other way, the codebook would land beside param.dat and the
    // comparison would fail.
    const Link links[] = {
        {"to a file", "to-file.csv", "elsewhere/old.csv", dir / "elsewhere" / "old.csv"},
        {"to no file yet", "to-new.csv", "elsewhere/new.csv", dir / "elsewhere" / "new.csv"},
        {"to a link", "to-link.csv", "to-new.csv", dir / "elsewhere" / "new.csv"},
        {"relative to its own folder", "elsewhere/sibling.csv", "old.csv", dir / "elsewhere" / "old.csv"},
        {"absolute", "absolute.csv", (dir / "elsewhere" / "abs.csv").string(), dir / "elsewhere" / "abs.csv"},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.what);
        fs::remove(link.file);
        fs::create_symlink(link.target, dir / link.name);
        const RunResult run = runSomtool(dir, exportTo(link.name));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::is_symlink(dir / link.name));
        // The link must keep its target as it was written, not merely still be a link.
        EXPECT_EQ(fs::read_symlink(dir / link.name), link.target);
        EXPECT_EQ(readFile(link.file), codebook);
    }
    // Nothing but the links and the files they point to.
    EXPECT_EQ(listDirectory(dir / "elsewhere"),
              (std::vector<std::string>{"abs.csv", "new.csv", "old.csv", "sibling.csv"}));
    // A link to the output's own standard output writes there.
    fs::create_symlink("/proc/self/fd/1", dir / "to-stdout");
    // The link resolves inside somtool's own process, so the text arrives in the captured output.
    // When that stream is a pipe, reading the link yields a name such as pipe:[123], which is no
    // path that could be created or replaced.
    const RunResult run = runSomtool(dir, exportTo("to-stdout"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, codebook);
    EXPECT_TRUE(fs::is_symlink(dir / "to-stdout"));
    // Links in a ring lead nowhere.
    fs::create_symlink("ring-b", dir / "ring-a");
    // ring-a leads to ring-b and back, so following them never reaches a file; the system reports
    // this as ELOOP, the error text expected below.
    fs::create_symlink("ring-a", dir / "ring-b");
    expectFailures(dir,
                   {{exportTo("ring-a"), "ring-a: cannot follow the symbolic link: Too many levels of symbolic links"}});
}

// somtool with standard output (stream 1) or standard error (stream 2) on
// /dev/full, the other stream as runSomtool gives it.
RunResult runWithFullStream(const std::filesystem::path& directory, int stream,
                            const std::vector<std::string>& arguments) {
    // For stream 2 this gives 2>/dev/full, which the shell opens before somtool starts.
    const std::string redirection = std::to_string(stream) + ">/dev/full";
    // After -c and the script, the shell takes the next word as $0, here the program, and the rest
    // as "$@", so arguments reach somtool without being split or expanded. exec replaces the
    // shell, so the status is that of somtool itself.
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" " + redirection, SOMTOOL_BINARY};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return runProgram("/bin/sh", directory, shell);
}

TEST_F(SomtoolFailures, ResultsOnAFullStandardStreamFail) {
    struct StreamCase {
        const char* what;
        std::vector<std::string> arguments;
        int status;  // check's errors are 2
    };
    const StreamCase onOutput[] = {
        {"--version", {"--version"}, 1},
        {"--help", {"--help"}, 1},
        {"help", {"help"}, 1},
        {"help of a command", {"help", "init"}, 1},
        {"a command's --help", {"quality", "--help"}, 1},
        {"init", {"init", "--rows", "2", "--cols", "2", "d.dat"}, 1},
        {"convert's data", {"convert", "t.csv"}, 1},
        {"quality", {"quality", "d.dat"}, 1},
        {"bmu", {"bmu", "d.dat"}, 1},
        {"cluster", {"cluster", "--k", "2"}, 1},
        {"check", {"check", "d.dat"}, 2},
    };
    for (const StreamCase& c : onOutput) {
        SCOPED_TRACE(c.what);
        const RunResult run = runWithFullStream(dir, 1, c.arguments);
        EXPECT_EQ(run.status, c.status);
        // The whole of standard error is compared, so the loss must be reported once and with
        // nothing else.
        EXPECT_EQ(run.err, "somtool: standard output: cannot write: No space left on device\n");
    }
    // What goes to standard error is lost with the report of its loss; the
    // status says it.
    const StreamCase onError[] = {
        {"convert's param.dat", {"convert", "t.csv"}, 1},
        {"cluster's choice of k", {"cluster", "--k", "auto"}, 1},
    };
    for (const StreamCase& c : onError) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runWithFullStream(dir, 2, c.arguments).status, c.status);
    }
    // With room on both, the same commands succeed.
    const std::vector<std::string> sound[] = {{"convert", "t.csv"}, {"cluster", "--k", "auto"}, {"--version"}};
    // The control for the two tables: it shows that the failures came from the full stream and not
    // from the arguments.
    for (const auto& arguments : sound) EXPECT_EQ(runSomtool(dir, arguments).status, 0) << arguments[0];
}

TEST_F(SomtoolFailures, NothingOnStandardErrorWhenItIsNoTerminal) {
    // The harness captures standard error, so somtool does not see a terminal there and a progress
    // bar would appear in err.
    const RunResult quality = runSomtool(dir, {"quality", "d.dat"});
    EXPECT_EQ(quality.status, 0);
    EXPECT_EQ(quality.err, "");
    const RunResult init = runSomtool(dir, {"init", "--rows", "2", "--cols", "2", "--method", "linear", "d.dat"});
    EXPECT_EQ(init.status, 0);
    EXPECT_EQ(init.err, "");
}

// What somtool writes on a terminal (its standard output and error), and
// whether it ended with status 0.
bool runOnATerminal(const fs::path& dir, const std::vector<std::string>& arguments, std::string& seen) {
    int terminal = -1;
    // forkpty returns twice. The child has the new terminal as its standard input, output and
    // error; the parent gets the other end in terminal and reads there what the child writes.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) return false;
    if (child == 0) {
        // _exit ends the child without running the exit handlers or flushing the buffers copied
        // from the test process. Status 127 makes the function return false, as it also does when
        // execv fails.
        if (chdir(dir.c_str()) != 0) _exit(127);
        // execv takes pointers to non-const characters but does not change them. The pointers stay
        // valid because arguments lives until the program is replaced.
        std::vector<char*> argv = {const_cast<char*>(SOMTOOL_BINARY)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        execv(SOMTOOL_BINARY, argv.data());
        _exit(127);
    }
    char buffer[256];
    // Reading goes on until the child closes the terminal; Linux then reports an error (EIO)
    // rather than end of file, so a negative result ends the loop as well.
    ssize_t got = 0;
    while ((got = read(terminal, buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    // Comes after the reading: a child that filled the terminal's buffer would block, and waiting
    // for it first would never end.
    waitpid(child, &status, 0);
    close(terminal);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SomtoolFailures, ProgressBarOnATerminal) {
    // Ward's method on 300 nodes: 299 merges, each percent drawn on the way.
    std::vector<double> weights(300);
    // Scatters whole numbers from 0 to 96 over the nodes without a random generator, so the run
    // repeats exactly: node 10 gets 100 % 97 = 3.
    for (std::size_t n = 0; n < weights.size(); ++n) weights[n] = static_cast<double>(n * n % 97);
    // Replaces the fixture's parameters for this run: one component, and a size limit that admits
    // 300 columns.
    writeFile(dir / "param.dat", parameterText(1, 1, 1, 100, 1, 300, 0));
    writeFile(dir / "line.map", mapText(1, 300, 1, weights));
    std::string seen;
    EXPECT_TRUE(runOnATerminal(dir, {"cluster", "--k", "3", "--method", "ward", "--map", "line.map", "-o", "c.csv"},
                               seen)) << seen;
    // Only fragments are searched for, because the text also holds the redrawn states of the bar
    // and the terminal's own line-end conversion.
    for (const char* shown : {"cluster [", " 50%", "100%"}) EXPECT_NE(seen.find(shown), std::string::npos) << seen;
    EXPECT_EQ(readFile(dir / "c.csv").rfind("row,col,cluster\n", 0), 0u);

    // Puts back the fixture's parameters, since the quality run reads the default map of three
    // components again.
    writeFile(dir / "param.dat", parameterText(3, 3, 1, 100, 1, 4, 0));
    // runOnATerminal appends to this text, so without clearing it the 100% of the cluster run
    // would satisfy the check on quality.
    seen.clear();
    EXPECT_TRUE(runOnATerminal(dir, {"quality", "-o", "q.txt", "d.dat"}, seen)) << seen;
    EXPECT_NE(seen.find("quality ["), std::string::npos) << seen;
    EXPECT_NE(seen.find("100%"), std::string::npos) << seen;
    EXPECT_EQ(readFile(dir / "q.txt").rfind("quantization error: ", 0), 0u);
}

}  // namespace
