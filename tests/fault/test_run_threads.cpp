// The threads of a run: one team for every parallel loop and one writer for
// every checkpoint, started once whatever the number of iterations; and how
// the team waits between loops unless the user says. The
// preloaded shim logs every thread the trainer starts; a run of few
// iterations and a run of many must start the same threads. The map and the
// records are sized so that the winner search takes the whole team while
// the weight update pays for only some of its threads: a loop that asked for
// a smaller team of its own would make the runtime end threads and start
// them anew on every iteration, and a writer per checkpoint would add one
// thread an iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>
#include <sstream>

#include "child_process.h"
#include "fixtures.h"
#include "team_waiting.h"

namespace fs = std::filesystem;

namespace {

constexpr int rows = 20, columns = 20, dimension = 16, records = 2400;

std::string initialMap() {
    std::ostringstream text;
    text << rows << " " << columns << "\n";
    for (int n = 0; n < rows * columns; ++n) {
        text << n / columns << " " << n % columns << "\n";
        for (int k = 0; k < dimension; ++k) text << ((n * 5 + k * 3) % 17) / 16.0 << (k + 1 < dimension ? " " : "\n");
    }
    return text.str();
}

std::string recordText() {
    std::ostringstream text;
    for (int r = 0; r < records; ++r) {
        text << "record " << r << "\nh\n";
        for (int k = 0; k < dimension; ++k) text << ((r * 7 + k * 13) % 101) / 100.0 << (k + 1 < dimension ? " " : "\n");
    }
    return text.str();
}

// The lines that the shim logged for the threads a run of `iterations`
// iterations started on a team of four, with `settings` ("NAME=value") added
// to the environment.
std::vector<std::string> threadLog(int iterations, const std::vector<std::string>& settings = {}) {
    const fs::path directory = scratchDirectory("run-threads-" + std::to_string(iterations));
    const Parameters parameters{.dimension = dimension, .dataInLine = dimension, .lines = 1, .maxData = records,
                                .iterations = iterations, .maxMapSize = rows, .beta = 5};
    writeFile(directory / "param.dat", parameterFileText(parameters));
    writeFile(directory / "data.txt", recordText());
    writeFile(directory / "start.map", initialMap());
    const fs::path log = directory / "threads.log";
    ChildSetup setup;
    setup.directory = directory;
    setup.arguments = {"data.txt"};
    setup.inputPath = "start.map";
    setup.environment = shimEnvironment({"SOMTRAIN_SHIM_THREAD_LOG=" + log.string()});
    setup.environment.push_back("OMP_NUM_THREADS=4");
    setup.environment.insert(setup.environment.end(), settings.begin(), settings.end());
    const ChildResult run = runTrainerChild(setup);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(directory / "weight.final"));
    std::vector<std::string> lines;
    std::istringstream text(fs::exists(log) ? readFile(log) : "");
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    fs::remove_all(directory);
    return lines;
}

// The wait settings of this process, taken out of its environment (and so
// of the trainers it starts) while a test runs, put back after.
class WithoutWaitSettings {
public:
    WithoutWaitSettings() {
        for (const char* name : {"OMP_WAIT_POLICY", "GOMP_SPINCOUNT"}) {
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
            unsetenv(name);
        }
    }
    ~WithoutWaitSettings() {
        for (const char* name : {"OMP_WAIT_POLICY", "GOMP_SPINCOUNT"}) unsetenv(name);
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(RunThreads, NoThreadIsStartedPerIteration) {
    // Three threads join the main thread in the team of four, and one
    // writes the checkpoints: four in all, for 2 iterations as for 12. A
    // sanitizer's runtime may start one of its own besides, once.
    const std::size_t two = threadLog(2).size();
    const std::size_t twelve = threadLog(12).size();
    EXPECT_GE(two, 4u);
    EXPECT_LE(two, 5u);
    EXPECT_EQ(twelve, two);
}

// The trainer's threads start with the spin count in the environment that
// the runtime read when it was loaded: the default where the user set
// nothing, the user's setting otherwise.
TEST(RunThreads, TheRuntimeStartsWithTheWaitingDefaultUnlessTheUserSetsOne) {
    const WithoutWaitSettings clean;
    const struct {
        std::vector<std::string> settings;
        std::string line;  // of every thread started
    } cases[] = {
        {{}, "thread GOMP_SPINCOUNT=1000"},
        {{"OMP_WAIT_POLICY=active"}, "thread"},
        {{"OMP_WAIT_POLICY=passive"}, "thread"},
        {{"GOMP_SPINCOUNT=77"}, "thread GOMP_SPINCOUNT=77"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = threadLog(2, c.settings);
        const std::string label = c.settings.empty() ? "nothing set" : c.settings[0];
        EXPECT_GE(lines.size(), 4u) << label;  // the team's three and the writer (and a sanitizer's own)
        EXPECT_LE(lines.size(), 5u) << label;
        for (const std::string& line : lines) EXPECT_EQ(line, c.line) << label;
    }
}

// The spin count is put in the environment only where the user set neither
// the wait policy nor the spin count, even to nothing.
TEST(RunThreads, WaitingDefaultYieldsToTheUsersSetting) {
    struct Case {
        const char* policy;     // OMP_WAIT_POLICY, nullptr: unset
        const char* spinCount;  // GOMP_SPINCOUNT before, nullptr: unset
        const char* expected;   // GOMP_SPINCOUNT after, nullptr: unset
    };
    const Case cases[] = {
        {nullptr, nullptr, "1000"},
        {"active", nullptr, nullptr},
        {"passive", nullptr, nullptr},
        {"", nullptr, nullptr},
        {nullptr, "300000", "300000"},
        {nullptr, "", ""},
        {"active", "5", "5"},
    };
    const auto put = [](const char* name, const char* value) {
        if (value == nullptr) unsetenv(name);
        else setenv(name, value, 1);
    };
    const char* policyBefore = std::getenv("OMP_WAIT_POLICY");
    const char* spinBefore = std::getenv("GOMP_SPINCOUNT");
    const std::string savedPolicy = policyBefore ? policyBefore : "", savedSpin = spinBefore ? spinBefore : "";
    for (const Case& c : cases) {
        put("OMP_WAIT_POLICY", c.policy);
        put("GOMP_SPINCOUNT", c.spinCount);
        EXPECT_EQ(chooseTeamWaiting(), c.policy == nullptr && c.spinCount == nullptr);
        const char* after = std::getenv("GOMP_SPINCOUNT");
        const std::string label = std::string(c.policy ? c.policy : "(unset)") + " / " + (c.spinCount ? c.spinCount : "(unset)");
        if (c.expected == nullptr) {
            EXPECT_EQ(after, nullptr) << label;
        } else {
            ASSERT_NE(after, nullptr) << label;
            EXPECT_STREQ(after, c.expected) << label;
        }
        EXPECT_EQ(std::getenv("OMP_WAIT_POLICY") == nullptr, c.policy == nullptr) << label;
    }
    put("OMP_WAIT_POLICY", policyBefore ? savedPolicy.c_str() : nullptr);
    put("GOMP_SPINCOUNT", spinBefore ? savedSpin.c_str() : nullptr);
}

}  // namespace
