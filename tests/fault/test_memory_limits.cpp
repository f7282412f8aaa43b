// Memory that cannot be had: under an address-space limit (ulimit -v) the
// map store or the training set cannot be allocated. The run must stop with
// one line naming what it could not hold, exit status 1 and no map file,
// rather than crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "child_process.h"
#include "fixtures.h"

namespace fs = std::filesystem;

namespace {

struct MemoryCase {
    std::string name;
    Parameters parameters;
    std::string data;
    std::string map;
    std::string message;
};

TEST(MemoryLimits, WhatCannotBeHadIsNamed) {
    if (addressSanitizerBuild || threadSanitizerBuild) GTEST_SKIP() << "the sanitizers reserve terabytes of address space, so no limit on it can hold";
    std::ostringstream sparseRecords;  // 2000 records of 100000 components: 1.6 GB held, 12 KB of text
    for (int r = 0; r < 2000; ++r) sparseRecords << "h\nh\n1\n";
    const std::vector<MemoryCase> cases = {
        {"map store",
         {.dimension = 50, .dataInLine = 5, .lines = 1, .maxData = 10, .iterations = 2, .maxMapSize = 3000},
         "h\nh\n1 2 3 4 5\n", "2000 2000\n",
         "out of memory: cannot allocate the map store of 2000 x 2000 nodes of 50 components"},
        {"training set",
         {.dimension = 100000, .dataInLine = 1, .lines = 1, .maxData = 100000, .iterations = 2, .maxMapSize = 3},
         sparseRecords.str(), "1 1\n0 0\n0.5\n", "out of memory: cannot hold the records of data.txt"},
    };
    for (const MemoryCase& c : cases) {
        const fs::path directory = scratchDirectory("memory");
        writeFile(directory / "param.dat", parameterFileText(c.parameters));
        writeFile(directory / "data.txt", c.data);
        writeFile(directory / "start.map", c.map);
        ChildSetup setup;
        setup.directory = directory;
        setup.arguments = {"data.txt"};
        setup.inputPath = "start.map";
        setup.addressSpaceLimit = 1LL << 30;
        const ChildResult run = runTrainerChild(setup);
        EXPECT_EQ(run.signal, 0) << c.name;
        EXPECT_EQ(run.exitStatus, 1) << c.name << ": " << run.err;
        EXPECT_EQ(run.err.rfind("somtrain: " + c.message, 0), 0u) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
        EXPECT_EQ(weightFileNames(directory), std::vector<std::string>{}) << c.name;
        fs::remove_all(directory);
    }
}

}  // namespace
