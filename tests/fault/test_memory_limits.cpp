// Memory that cannot be had: under an address-space limit (ulimit -v) the
// map store or the training set cannot be allocated, or a line or a number
// grows past what memory holds while it is read. The run must stop with one
// line naming what it could not hold, exit status 1 and no map file, rather
// than crash, and never take the failed read for the end of its input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "child_process.h"
#include "fault_runs.h"
#include "fixtures.h"

namespace fs = std::filesystem;

namespace {

struct MemoryCase {
    std::string name;
    Parameters parameters;
    std::string data;
    std::string map;
    std::string message;
    std::vector<std::string> arguments = {"data.txt"};
    std::string inputStart;    // standard input: this text, then inputRepeat without end,
    std::string inputRepeat;   // when inputRepeat is not empty
    std::function<void(const fs::path&)> prepare = nullptr;
};

// A regular file of one record whose second header line is `length` zero
// bytes: a hole, so that it takes no room on the disk.
void writeRecordWithHugeLine(const fs::path& path, long long length) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "h\n", 2, 0), 2);
    ASSERT_EQ(pwrite(fd, "\n1 2 3\n", 7, 2 + length), 7);
    close(fd);
}

TEST(MemoryLimits, WhatCannotBeHadIsNamed) {
    if (addressSanitizerBuild || threadSanitizerBuild) GTEST_SKIP() << "the sanitizers reserve terabytes of address space, so no limit on it can hold";
    std::ostringstream sparseRecords;  // 2000 records of 100000 components: 1.6 GB held, 12 KB of text
    for (int r = 0; r < 2000; ++r) sparseRecords << "h\nh\n1\n";
    const Parameters small{.dimension = 3, .dataInLine = 3, .lines = 1, .maxData = 10, .iterations = 1,
                           .maxMapSize = 3};
    const std::string smallMap = "1 1\n0 0\n0 0 0\n";
    const std::vector<MemoryCase> cases = {
        {"map store",
         {.dimension = 50, .dataInLine = 5, .lines = 1, .maxData = 10, .iterations = 2, .maxMapSize = 3000},
         "h\nh\n1 2 3 4 5\n", "2000 2000\n",
         "out of memory: cannot allocate the map store of 2000 x 2000 nodes of 50 components", {"data.txt"}, "", "",
         nullptr},
        {"training set",
         {.dimension = 100000, .dataInLine = 1, .lines = 1, .maxData = 100000, .iterations = 2, .maxMapSize = 3},
         sparseRecords.str(), "1 1\n0 0\n0.5\n", "out of memory: cannot hold the records of data.txt", {"data.txt"},
         "", "", nullptr},
        // Lines without end, each read as a stream.
        {"param.dat an endless line", small, "", smallMap, "out of memory: cannot hold line 1 of param.dat", {}, "", "",
         [](const fs::path& d) {
             fs::remove(d / "param.dat");
             fs::create_symlink("/dev/zero", d / "param.dat");
         }},
        {"data file an endless line", small, "", smallMap, "out of memory: cannot hold line 1 of /dev/zero",
         {"/dev/zero"}, "", "", nullptr},
        {"data file a line without end through a pipe", small, "", smallMap,
         "out of memory: cannot hold line 3 of /dev/stdin", {"/dev/stdin"}, "h\nh\n", std::string(4096, '7')},
        // A line of 1.5 GB in a regular file, read by the parallel loader.
        {"data file of a line longer than memory", small, "", smallMap,
         "out of memory: cannot hold the records of huge.txt", {"huge.txt"}, "", "",
         [](const fs::path& d) { writeRecordWithHugeLine(d / "huge.txt", 3LL << 29); }},
        // A number of the map that never ends.
        {"map a number without end", small, "h\nh\n1 2 3\n", smallMap,
         "out of memory: cannot hold the text of a number on line 1 of standard input", {"data.txt"}, "",
         std::string(4096, '1')},
    };
    for (const MemoryCase& c : cases) {
        const fs::path directory = scratchDirectory("memory");
        writeFile(directory / "param.dat", parameterFileText(c.parameters));
        writeFile(directory / "data.txt", c.data);
        writeFile(directory / "start.map", c.map);
        if (c.prepare) c.prepare(directory);
        ChildSetup setup;
        setup.directory = directory;
        setup.arguments = c.arguments;
        setup.inputPath = "start.map";
        if (!c.inputRepeat.empty()) {
            setup.input = ChildSetup::Input::endlessPipe;
            setup.pipeText = c.inputStart;
            setup.pipeRepeat = c.inputRepeat;
        }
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

// A thread that cannot start: the checkpoint's writer, whose stack a limit
// on the address space may not leave room for (the shim refuses every new
// thread; the training itself runs on one, which needs none).
TEST(MemoryLimits, ThreadThatCannotStartIsNamed) {
    const TwoIterationRun scenario;
    const fs::path directory = scenario.prepare("no-thread");
    const MapFiles earlier = mapFilesIn(directory);
    ChildSetup setup;
    setup.directory = directory;
    setup.arguments = {"data.txt"};
    setup.inputPath = "start.map";
    setup.environment = shimEnvironment({"SOMTRAIN_SHIM_NO_THREADS=1"});
    setup.environment.push_back("OMP_NUM_THREADS=1");
    const ChildResult run = runTrainerChild(setup);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(run.err, "somtrain: out of memory: cannot start the thread that writes weight.even: "
                       "Resource temporarily unavailable\n");
    EXPECT_EQ(mapFilesIn(directory), earlier);
    EXPECT_EQ(strayWeightFiles(directory), std::vector<std::string>{});
    fs::remove_all(directory);
}

}  // namespace
