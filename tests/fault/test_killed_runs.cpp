// The run killed with SIGKILL at random moments, trial after trial in one
// working directory: whatever the moment, every weight.even, weight.odd and
// weight.final present afterwards is a complete map that the trainer reads
// back. A temporary file may be left behind by a kill, never under a final name.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <random>
#include <sstream>

#include "child_process.h"
#include "fixtures.h"

namespace fs = std::filesystem;

namespace {

// A 40 x 40 map of eight components: every map file is about 130 KB, so a
// good share of the run is spent writing them.
const Parameters killedRun{.dimension = 8, .dataInLine = 4, .lines = 2, .maxData = 1000,
                           .iterations = 30, .maxMapSize = 40, .beta = 4};

std::string killedRunMap() {
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> weight(-1.0, 1.0);
    std::ostringstream text;
    text.precision(17);
    text << "40 40\n";
    for (int n = 0; n < 1600; ++n) {
        text << n / 40 << " " << n % 40 << "\n";
        for (int k = 0; k < 8; ++k) text << weight(generator) << (k % 4 == 3 ? "\n" : " ");
    }
    return text.str();
}

std::string killedRunData() {
    std::mt19937 generator(12);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::ostringstream text;
    for (int r = 0; r < 300; ++r) {
        text << "r\nh\n";
        for (int k = 0; k < 8; ++k) text << value(generator) << (k % 4 == 3 ? "\n" : " ");
    }
    return text.str();
}

void sleepFor(std::chrono::microseconds span) {
    const timespec request{static_cast<time_t>(span.count() / 1000000), static_cast<long>(span.count() % 1000000) * 1000};
    nanosleep(&request, nullptr);
}

TEST(KilledRuns, EveryMapFileLeftIsComplete) {
    const fs::path directory = scratchDirectory("killed");
    writeFile(directory / "param.dat", parameterFileText(killedRun));
    writeFile(directory / "data.txt", killedRunData());
    writeFile(directory / "start.map", killedRunMap());
    Parameters reading = killedRun;
    reading.iterations = 0;
    const std::string readingParameters = parameterFileText(reading);
    ChildSetup setup;
    setup.directory = directory;
    setup.arguments = {"data.txt"};
    setup.inputPath = "start.map";

    // One whole run sets the span over which the kills are spread.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(runTrainerChild(setup).exitStatus, 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    std::mt19937 generator(2024);
    std::uniform_int_distribution<long long> moment(0, span.count());
    int killed = 0;
    const int trials = 30;
    for (int trial = 0; trial < trials; ++trial) {
        const pid_t pid = startTrainer(setup);
        sleepFor(std::chrono::microseconds(moment(generator)));
        kill(pid, SIGKILL);
        const ChildResult run = waitTrainer(pid);
        if (run.signal == SIGKILL) ++killed;
        else ASSERT_EQ(run.exitStatus, 0) << "trial " << trial << ": " << run.err;
        for (const char* name : {"weight.even", "weight.odd", "weight.final"}) {
            if (!fs::exists(directory / name)) continue;
            std::string why;
            EXPECT_TRUE(isCompleteMap(readFile(directory / name), readingParameters, why))
                << "trial " << trial << ": " << name << ": " << why;
        }
        for (const std::string& stray : strayWeightFiles(directory)) {
            EXPECT_NE(stray.find(".tmp."), std::string::npos) << "trial " << trial << ": " << stray;
            fs::remove(directory / stray);
        }
    }
    // Kills after the end of a run test nothing; most must come before it.
    EXPECT_GE(killed, trials / 2);
    fs::remove_all(directory);
}

}  // namespace
