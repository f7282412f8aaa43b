// Data files whose size, as the file system reports it, is not their
// content: a file that grows or shrinks while the trainer reads it (the
// fault shim changes it at the first read, once its size is taken), files
// of /proc that report 0 bytes and of /sys that report a page, and
// /proc/self/mem, whose reads fail. The run trains on what the file holds
// when it is read to its end, or stops with one line and exit status 1.
//
// One iteration (Beta 0) from a 1 x 1 map of zero weights: the final weights
// are 0.6 times the mean record.
#include <gtest/gtest.h>

#include <algorithm>

#include "child_process.h"
#include "fixtures.h"

namespace fs = std::filesystem;

namespace {

const Parameters oneStep{.dimension = 3, .dataInLine = 3, .lines = 1, .maxData = 100,
                         .iterations = 1, .maxMapSize = 10, .beta = 0};

struct UnreliableCase {
    std::string name;
    std::string data;                      // data.txt
    std::vector<std::string> shim;         // the shim's settings, none for no shim
    std::string argument = "data.txt";
    std::string finalMap;                  // weight.final of a run that trains; empty when it must stop
    std::string message;                   // the one line of a run that stops, after "somtrain: "
};

TEST(UnreliableDataFiles, ReadToTheirRealEnd) {
    const std::string two = "h\nh\n1 2 3\nh\nh\n3 4 5\n";
    const std::vector<UnreliableCase> cases = {
        {"grows by a record while it is read", "h\nh\n1 2 3\n",
         {"SOMTRAIN_SHIM_DATA=data.txt", "SOMTRAIN_SHIM_DATA_APPEND=h\nh\n3 4 5\n"}, "data.txt",
         "1 1\n0 0\n1.200000 1.800000 2.400000\n", ""},
        {"grows by a line without its record", "h\nh\n1 2 3\n",
         {"SOMTRAIN_SHIM_DATA=data.txt", "SOMTRAIN_SHIM_DATA_APPEND=h\n"}, "data.txt", "",
         "data.txt:4: record 1 is cut short by the end of the file: it has 1 of its 3 lines"},
        {"shrinks to its first record while it is read", two,
         {"SOMTRAIN_SHIM_DATA=data.txt", "SOMTRAIN_SHIM_DATA_SIZE=10"}, "data.txt",
         "1 1\n0 0\n0.600000 1.200000 1.800000\n", ""},
        {"shrinks into its second record", two, {"SOMTRAIN_SHIM_DATA=data.txt", "SOMTRAIN_SHIM_DATA_SIZE=14"},
         "data.txt", "", "data.txt:4: record 1 is cut short by the end of the file: it has 2 of its 3 lines"},
        {"a file of /proc reporting 0 bytes", "", {}, "/proc/sys/kernel/ostype", "",
         "/proc/sys/kernel/ostype:1: record 0 is cut short by the end of the file: it has 1 of its 3 lines"},
        {"a file of /sys reporting a page", "", {}, "/sys/devices/system/cpu/online", "",
         "/sys/devices/system/cpu/online:1: record 0 is cut short by the end of the file: it has 1 of its 3 lines"},
        {"a file whose reads fail", "", {}, "/proc/self/mem", "", "/proc/self/mem: cannot read: Input/output error"},
    };
    for (const UnreliableCase& c : cases) {
        if (c.argument[0] == '/' && !fs::exists(c.argument)) {
            std::printf("skipped: %s (%s is not there)\n", c.name.c_str(), c.argument.c_str());
            continue;
        }
        const fs::path directory = scratchDirectory("unreliable");
        writeFile(directory / "param.dat", parameterFileText(oneStep));
        writeFile(directory / "data.txt", c.data);
        writeFile(directory / "start.map", "1 1\n0 0\n0 0 0\n");
        ChildSetup setup;
        setup.directory = directory;
        setup.arguments = {c.argument};
        setup.inputPath = "start.map";
        if (!c.shim.empty()) setup.environment = shimEnvironment(c.shim);
        const ChildResult run = runTrainerChild(setup);
        EXPECT_EQ(run.out, "") << c.name;
        if (!c.finalMap.empty()) {
            EXPECT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
            EXPECT_EQ(run.err, "") << c.name;
            EXPECT_EQ(readFile(directory / "weight.final"), c.finalMap) << c.name;
        } else {
            EXPECT_EQ(run.exitStatus, 1) << c.name << ": " << run.err;
            EXPECT_EQ(run.err, "somtrain: " + c.message + "\n") << c.name;
            EXPECT_EQ(weightFileNames(directory), std::vector<std::string>{}) << c.name;
        }
        fs::remove_all(directory);
    }
}

}  // namespace
