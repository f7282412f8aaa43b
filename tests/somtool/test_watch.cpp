// somtool watch beside real trainings: the lines of a tiny training worked
// out by hand, waiting for a training that has not begun, joining one under
// way, the learning curve and the errors.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <sstream>

#include "somtool_harness.h"

extern char** environ;

namespace {

// somtool watch started in `directory` and left running: its standard error
// can be read line by line while it runs.
class RunningWatch {
public:
    // With `terminal`, standard error is a terminal (a pseudo-terminal whose
    // other end the test reads).
    RunningWatch(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                 bool terminal = false) {
        int out[2], err[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        if (terminal ? openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0 : pipe(err) != 0)
            throw std::runtime_error("pipe or terminal");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<std::string> all = {SOMTOOL_BINARY, "watch"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, SOMTOOL_BINARY, &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("posix_spawn");
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~RunningWatch() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }
    void signal(int number) { kill(pid_, number); }
    // Reads standard error up to the end of the next line. A line that has
    // not come within the deadline ends the wait with what came so far and
    // a note of it (which the caller's expectation shows).
    std::string nextErrorLine() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
        std::string line;
        char c;
        while (line.empty() || line.back() != '\n') {
            if (!readable(err_, deadline)) {
                line += "[no end of a line on standard error within " + std::to_string(deadlineSeconds) + " s]";
                break;
            }
            if (read(err_, &c, 1) != 1) break;
            line.push_back(c);
        }
        err += line;
        return line;
    }
    // Waits for the end; the rest of both streams is kept. A watch that has
    // not ended within the deadline is killed, with a note in `err`.
    int finish() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
        bool outOpen = true, errOpen = true;
        while (outOpen || errOpen) {
            pollfd streams[2] = {{outOpen ? out_ : -1, POLLIN, 0}, {errOpen ? err_ : -1, POLLIN, 0}};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || poll(streams, 2, static_cast<int>(left.count())) == 0) {
                err += "[watch had not ended within " + std::to_string(deadlineSeconds) + " s]";
                kill(pid_, SIGKILL);
                break;
            }
            if (streams[0].revents) outOpen = append(out_, out);
            if (streams[1].revents) errOpen = append(err_, err);
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string out, err;

private:
    // Far beyond what the tiny trainings here take, also on a busy machine.
    static constexpr int deadlineSeconds = 240;

    static bool readable(int fd, std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd stream{fd, POLLIN, 0};
        return left.count() > 0 && poll(&stream, 1, static_cast<int>(left.count())) > 0;
    }
    // Reads what is there into `text`; false at the end of the stream (a
    // terminal's other end reads EIO once the watch has closed it).
    static bool append(int fd, std::string& text) {
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        text.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
};

std::vector<std::vector<std::string>> tableLines(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        std::istringstream words(line);
        std::vector<std::string> cells;
        std::string word;
        while (words >> word) cells.push_back(word);
        lines.push_back(cells);
    }
    return lines;
}

// A 1 x 2 map of one component, two records 0 and 1, radius 0, two
// iterations. From 0.2 and 0.9, record 0 goes to node (0, 0) and record 1 to
// (0, 1): at the rate 0.6 they become (0 - 0.2) * 0.6 + 0.2 = 0.08 and
// (1 - 0.9) * 0.6 + 0.9 = 0.96, quantization error (0.08 + 0.04) / 2 = 0.06;
// at 0.6 * (1 - 1/2) = 0.3, 0.056 and 0.972, (0.056 + 0.028) / 2 = 0.042.
// The two nodes are neighbours: topographic error 0.
class SomtoolWatch : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratchDirectory("watch");
        writeFile(dir / "param.dat", parameterText(1, 1, 1, 100, 2, 4, 0));
        writeFile(dir / "d.dat", "a\n\n0\nb\n\n1\n");
        writeFile(dir / "initial.map", mapText(1, 2, 1, {0.2, 0.9}));
        writeFile(dir / "other.map", mapText(1, 2, 1, {0.5, 0.6}));
    }
    void train(const char* initialMap) {
        const RunResult run = runTrainer(dir, {"d.dat"}, initialMap);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    void expectHandWorkedLines(const std::string& out, bool measured) {
        const auto lines = tableLines(out);
        ASSERT_EQ(lines.size(), 3u) << out;
        const std::vector<std::string> head = {"iteration", "radius", "rate", "elapsed", "s"};
        EXPECT_EQ(std::vector<std::string>(lines[0].begin(), lines[0].begin() + 5), head);
        const char* rates[] = {"0.6", "0.3"};
        const char* errors[] = {"0.06", "0.042"};
        for (int t = 0; t < 2; ++t) {
            const auto& cells = lines[static_cast<std::size_t>(t) + 1];
            ASSERT_EQ(cells.size(), measured ? 6u : 4u) << out;
            EXPECT_EQ(cells[0], std::to_string(t));
            EXPECT_EQ(cells[1], "0");
            EXPECT_EQ(cells[2], rates[t]);
            EXPECT_GE(std::stod(cells[3]), 0.0);
            if (measured) {
                EXPECT_EQ(cells[4], errors[t]);
                EXPECT_EQ(cells[5], "0");
            }
        }
    }
    std::filesystem::path dir;
};

TEST_F(SomtoolWatch, WaitsForTheTrainingAndReportsEveryIteration) {
    // A training that ended an hour ago is there already: its files must
    // not count.
    train("other.map");
    for (const char* name : {"weight.even", "weight.odd", "weight.final"})
        std::filesystem::last_write_time(dir / name, std::filesystem::last_write_time(dir / name) - std::chrono::hours(1));
    RunningWatch watch(dir, {"--data", "d.dat"});
    EXPECT_NE(watch.nextErrorLine().find("waiting for the first checkpoint"), std::string::npos) << watch.err;
    train("initial.map");
    ASSERT_EQ(watch.finish(), 0) << watch.err;
    expectHandWorkedLines(watch.out, true);
    EXPECT_NE(watch.err.find("the training ended after iteration 1 of 0 to 1"), std::string::npos) << watch.err;
    EXPECT_NE(watch.err.find("measuring 2 maps on 2 threads at nice +10"), std::string::npos) << watch.err;
}

TEST_F(SomtoolWatch, TrainingOfNoIterationEndsItAtTheFinalMap) {
    writeFile(dir / "param.dat", parameterText(1, 1, 1, 100, 0, 4, 0));
    RunningWatch watch(dir, {});
    EXPECT_NE(watch.nextErrorLine().find("waiting for the first checkpoint"), std::string::npos) << watch.err;
    train("initial.map");
    ASSERT_EQ(watch.finish(), 0) << watch.err;
    EXPECT_EQ(tableLines(watch.out).size(), 1u) << watch.out;
    EXPECT_NE(watch.err.find("the training ended before any checkpoint (NumberOfIteration is 0), "), std::string::npos)
        << watch.err;
}

TEST_F(SomtoolWatch, ProgressBarOnATerminal) {
    RunningWatch watch(dir, {}, true);
    EXPECT_NE(watch.nextErrorLine().find("waiting for the first checkpoint"), std::string::npos) << watch.err;
    train("initial.map");
    ASSERT_EQ(watch.finish(), 0) << watch.err;
    expectHandWorkedLines(watch.out, false);
    // After iteration 0 the bar stands at 1 of 2 with the time left at the
    // pace so far; after iteration 1 at 2 of 2; each is cleared before the
    // next line. None of it goes to standard output.
    EXPECT_NE(watch.err.find("\rtraining [####################....................] 1/2, "), std::string::npos)
        << watch.err;
    EXPECT_NE(watch.err.find(" s left"), std::string::npos) << watch.err;
    EXPECT_NE(watch.err.find("\rtraining [########################################] 2/2"), std::string::npos)
        << watch.err;
    EXPECT_NE(watch.err.find("\r\033[K"), std::string::npos) << watch.err;
    EXPECT_EQ(watch.out.find("training ["), std::string::npos);
}

TEST_F(SomtoolWatch, JoinsATrainingUnderWay) {
    // Checkpoints newer than weight.final (none here) are a training under
    // way; both iterations are there already, so watch ends at once.
    train("initial.map");
    std::filesystem::remove(dir / "weight.final");
    const RunResult plain = runSomtool(dir, {"watch"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    expectHandWorkedLines(plain.out, false);
    EXPECT_NE(plain.err.find("joined the training at iteration 0"), std::string::npos) << plain.err;

    const RunResult measured = runSomtool(dir, {"watch", "--data", "d.dat", "--threads", "1", "--curve", "curve.png"});
    ASSERT_EQ(measured.status, 0) << measured.err;
    expectHandWorkedLines(measured.out, true);
    // The curve: both lines drawn in their colours.
    cairo_surface_t* image = cairo_image_surface_create_from_png((dir / "curve.png").c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    int blue = 0, orange = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image) + 4 * x, 4);
            if ((pixel & 0xffffff) == 0x1f77b4) ++blue;
            if ((pixel & 0xffffff) == 0xff7f0e) ++orange;
        }
    }
    cairo_surface_destroy(image);
    EXPECT_GT(blue, 50);
    EXPECT_GT(orange, 50);
}

TEST_F(SomtoolWatch, CurveOnAFullDeviceFails) {
    train("initial.map");
    std::filesystem::remove(dir / "weight.final");
    std::filesystem::create_symlink("/dev/full", dir / "full.png");
    const RunResult run = runSomtool(dir, {"watch", "--data", "d.dat", "--curve", "full.png"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("somtool: full.png: cannot write: No space left on device\n"), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "full.png"));
}

TEST_F(SomtoolWatch, LinesOnAFullStandardOutputFail) {
    train("initial.map");
    std::filesystem::remove(dir / "weight.final");
    const RunResult run = runProgram("/bin/sh", dir, {"-c", "exec \"$0\" watch >/dev/full", SOMTOOL_BINARY});
    EXPECT_EQ(run.status, 1) << run.err;
    // The first line cannot go out: watch ends there.
    EXPECT_EQ(run.err, "somtool: standard output: cannot write: No space left on device\n");
}

TEST_F(SomtoolWatch, StopsOnInterrupt) {
    // No training comes: an interrupt ends the wait, with the curve of
    // nothing measured and the status of an interrupted program.
    RunningWatch watch(dir, {"--data", "d.dat", "--curve", "curve.png"});
    EXPECT_NE(watch.nextErrorLine().find("waiting for the first checkpoint"), std::string::npos) << watch.err;
    watch.signal(SIGINT);
    EXPECT_EQ(watch.finish(), 130) << watch.err;
    EXPECT_NE(watch.err.find("stopped before any checkpoint of 0 to 1"), std::string::npos) << watch.err;
    EXPECT_NE(watch.err.find("the learning curve is empty"), std::string::npos) << watch.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "curve.png"));
}

TEST_F(SomtoolWatch, EndsWhenItsFolderIsDeleted) {
    RunningWatch watch(dir, {"--data", "d.dat", "--curve", "curve.png"});
    EXPECT_NE(watch.nextErrorLine().find("waiting for the first checkpoint"), std::string::npos) << watch.err;
    std::filesystem::remove_all(dir);
    EXPECT_EQ(watch.finish(), 1) << watch.err;
    EXPECT_NE(watch.err.find("watch: stopped before any checkpoint of 0 to 1"), std::string::npos) << watch.err;
    const std::string last = "somtool: watch: the folder of the training was deleted; no learning curve is drawn\n";
    EXPECT_EQ(watch.err.substr(watch.err.size() - std::min(watch.err.size(), last.size())), last) << watch.err;
}

TEST_F(SomtoolWatch, Errors) {
    writeFile(dir / "weight.even", "1 2\n0 0\n0.5\n0 1\n0.6\n");
    expectFailures(dir, {
        {{"watch", "--curve", "c.png"}, "--curve: the learning curve needs --data"},
        {{"watch", "d.dat"}, "data files are named with --data"},
        {{"watch", "--threads", "2"}, "--threads: only with --data"},
        {{"watch", "--data", "d.dat", "--threads", "0"}, "--threads: expected a whole number from 1"},
        {{"watch", "--data", "missing.dat"}, "missing.dat: cannot open"},
        {{"watch"}, "weight.even: is not a checkpoint of somtrain"},
    });
}

}  // namespace
