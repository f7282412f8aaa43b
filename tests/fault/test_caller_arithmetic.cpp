// The trainer started with a library preloaded that sets the caller's
// floating-point state before main: flush-to-zero with denormals-are-zero
// (what a library built with -ffast-math sets when it is loaded), or rounding
// toward zero. The trainer computes in its own defined arithmetic all the
// same, so every map file holds the bytes of a run without the library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "fault_runs.h"
#include "fixtures.h"

namespace fs = std::filesystem;

namespace {

struct CallerState {
    const char* name;
    const char* shim;
};

const CallerState callerStates[] = {
    {"flush-to-zero and denormals-are-zero", SOMTRAIN_FLUSH_TO_ZERO_SHIM},
    {"rounding toward zero", SOMTRAIN_TOWARD_ZERO_SHIM},
};

std::vector<std::string> preloading(const char* shim) {
    std::vector<std::string> environment = {std::string("LD_PRELOAD=") + shim};
    // AddressSanitizer wants its runtime first among the libraries, and
    // allows another one first only when told so.
    const char* current = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (current != nullptr ? std::string(current) + ":" : "") +
                          "verify_asan_link_order=0");
    return environment;
}

// Runs the trainer in `directory` on data.txt with map.txt on standard input
// and returns its map files.
MapFiles train(const fs::path& directory, const std::vector<std::string>& environment) {
    ChildSetup setup;
    setup.directory = directory;
    setup.arguments = {"data.txt"};
    setup.inputPath = "map.txt";
    setup.environment = environment;
    const ChildResult result = runTrainerChild(setup);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return mapFilesIn(directory);
}

struct WorkedRun {
    const char* what;
    Parameters parameters;
    std::string data;
    std::string map;
    std::string final;  // weight.final, worked out by hand
};

// Each run is one iteration with Beta 0: a node that won records moves 0.6 of
// the way to their mean, the others stay.
std::vector<WorkedRun> workedRuns() {
    const std::string zeros159(159, '0');
    return {
        // Record A = (0, 0) lies nearer node 1 (1e-160, 0) than node 0
        // (2e-160, 0) only by squares that are subnormal: 1e-320 against
        // 4e-320. Flushed to zero they tie, and A would go to node 0. Record
        // B = (3e-160, 1) is 1 away from both (its differences' squares
        // vanish beside 1) and goes to node 0 on the tie. So node 0 moves to
        // (2e-160 + 0.6e-160, 0.6) and node 1 to (0.4e-160, 0).
        {"winners decided by subnormal squares",
         {.dimension = 2, .dataInLine = 2, .lines = 1, .maxData = 10, .iterations = 1, .maxMapSize = 4, .beta = 0},
         "A\n-\n0 0\nB\n-\n0." + zeros159 + "3 1\n",
         "1 2\n0 0\n2e-160 0\n0 1\n1e-160 0\n",
         "1 2\n0 0\n0.000000 0.600000\n0 1\n0.000000 0.000000\n"},
        // From a 1 x 1 map of zeros to 0.6 times the record: 0.6, 0.3 and
        // 0.15 lie a little below those decimals as doubles, so rounding
        // toward zero would write 0.599999, 0.299999 and 0.149999.
        {"weights just below a decimal of six places",
         {.dimension = 3, .dataInLine = 3, .lines = 1, .maxData = 10, .iterations = 1, .maxMapSize = 4, .beta = 0},
         "r\n-\n1 0.5 0.25\n", "1 1\n0 0\n0 0 0\n", "1 1\n0 0\n0.600000 0.300000 0.150000\n"},
    };
}

TEST(PreloadedCallerState, WorkedRunsGiveTheirMapsWhateverTheCallerSet) {
    for (const WorkedRun& run : workedRuns()) {
        for (const CallerState& state : callerStates) {
            const fs::path directory = scratchDirectory("caller-arithmetic");
            writeFile(directory / "param.dat", parameterFileText(run.parameters));
            writeFile(directory / "data.txt", run.data);
            writeFile(directory / "map.txt", run.map);
            const MapFiles files = train(directory, preloading(state.shim));
            ASSERT_EQ(files.count("weight.final"), 1u) << run.what << ", " << state.name;
            EXPECT_EQ(files.at("weight.final"), run.final) << run.what << ", " << state.name;
            EXPECT_EQ(files.at("weight.even"), "# 0\n" + run.final) << run.what << ", " << state.name;
        }
    }
}

// The bundled example (40 iterations of a 12 x 12 map on 400 colours, on all
// threads) gives the same bytes in every map file with either library loaded.
TEST(PreloadedCallerState, ExampleRunGivesTheSameBytes) {
    const fs::path examples = fs::path(SOMTRAIN_SOURCE_DIR) / "examples";
    auto prepare = [&] {
        const fs::path directory = scratchDirectory("caller-arithmetic-example");
        for (const char* name : {"param.dat", "colors.dat", "initial.map"})
            fs::copy_file(examples / name, directory / name);
        fs::rename(directory / "colors.dat", directory / "data.txt");
        fs::rename(directory / "initial.map", directory / "map.txt");
        return directory;
    };
    const MapFiles plain = train(prepare(), {});
    ASSERT_EQ(plain.size(), 3u);
    for (const CallerState& state : callerStates) {
        const MapFiles loaded = train(prepare(), preloading(state.shim));
        EXPECT_TRUE(loaded == plain) << state.name;
    }
}

}  // namespace
