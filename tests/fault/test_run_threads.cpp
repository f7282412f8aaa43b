// The threads of a run: one team for every parallel loop and one writer for
// every checkpoint, started once whatever the number of iterations. The
// preloaded shim logs every thread the trainer starts; a run of few
// iterations and a run of many must start the same threads. The map and the
// records are sized so that the winner search takes the whole team while
// the weight update pays for only some of its threads: a loop that asked for
// a smaller team of its own would make the runtime end threads and start
// them anew on every iteration, and a writer per checkpoint would add one
// thread an iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "child_process.h"
#include "fixtures.h"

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

// The threads a run of `iterations` iterations started on a team of four.
long long threadsStarted(int iterations) {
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
    const ChildResult run = runTrainerChild(setup);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(directory / "weight.final"));
    const std::string lines = fs::exists(log) ? readFile(log) : "";
    fs::remove_all(directory);
    return std::count(lines.begin(), lines.end(), '\n');
}

TEST(RunThreads, NoThreadIsStartedPerIteration) {
    // Three threads join the main thread in the team of four, and one
    // writes the checkpoints: four in all, for 2 iterations as for 12.
    for (const int iterations : {2, 12})
        EXPECT_EQ(threadsStarted(iterations), 4) << iterations << " iterations";
}

}  // namespace
