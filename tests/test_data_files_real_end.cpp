// Data files whose size, as the file system gives it, is not their content:
// files of /proc report 0 bytes and those of /sys a page, whatever they hold.
// The loader reads each to its real end, as a copy of its bytes in an
// ordinary file is read, on any number of threads; a file that cannot be read
// (/proc/self/mem gives EIO) is the "cannot read" error.
#include <gtest/gtest.h>
#include <omp.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data_files.h"
#include "fixtures.h"
#include "load_outcome.h"
#include "parameters.h"
#include "work_split.h"

namespace fs = std::filesystem;

namespace {

LoadOutcome loadOutcome(const std::string& path) {
    return outcomeOf([&](double**& slots) { return loadDataFile(path.c_str(), slots); });
}

// Records of three lines (two header lines, one data line): the records and
// the error that the rules give for `text`, counted by hand from its lines.
LoadOutcome expectedShape(const std::string& text, const std::string& path) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(from, next - from));
        from = next;
    }
    LoadOutcome o;
    o.count = static_cast<int>(lines.size() / 3);
    const std::size_t left = lines.size() % 3;
    bool blank = true;
    for (std::size_t l = lines.size() - left; l < lines.size(); ++l)
        blank = blank && lines[l].find_first_not_of(" \t\r\n") == std::string::npos;
    if (!blank) {
        o.error = path + ":" + std::to_string(3 * o.count + 1) + ": record " + std::to_string(o.count) +
                  " is cut short by the end of the file: it has " + std::to_string(left) + " of its 3 lines";
        o.count = -1;
    }
    return o;
}

TEST(RecordLoaderRealEnd, FilesOfProcAndSysReadToTheirEnd) {
    setParameters({.dimension = 4, .dataInLine = 4, .lines = 1, .maxData = 1000000});
    const fs::path directory = scratchDirectory("data-real-end");
    int tried = 0;
    for (const std::string path : {"/proc/sys/kernel/ostype", "/proc/version", "/proc/filesystems",
                                   "/sys/devices/system/cpu/online", "/sys/devices/system/cpu/possible"}) {
        if (!fs::exists(path)) continue;
        const std::string text = readFile(path);
        ASSERT_FALSE(text.empty()) << path;
        // Where such a file reports its true size it tests nothing here.
        if (static_cast<long long>(fs::file_size(path)) == static_cast<long long>(text.size())) continue;
        ++tried;
        const LoadOutcome shape = expectedShape(text, path);
        // The same bytes in an ordinary file give the values to compare with.
        const fs::path copy = directory / "copy.dat";
        writeFile(copy, text);
        LoadOutcome expected = loadOutcome(copy.string());
        if (!shape.error.empty()) expected.error = shape.error;
        ASSERT_EQ(expected.count, shape.count) << path;
        splitEveryLoop(true);
        for (int threads : {1, 3}) {
            omp_set_num_threads(threads);
            const LoadOutcome got = loadOutcome(path);
            EXPECT_EQ(got.error, expected.error) << path << ", " << threads << " threads";
            EXPECT_EQ(got.count, expected.count) << path << ", " << threads << " threads";
            EXPECT_TRUE(got.bits == expected.bits) << path << ", " << threads << " threads";
        }
        splitEveryLoop(false);
        omp_set_num_threads(omp_get_num_procs());
    }
    if (tried == 0) GTEST_SKIP() << "no file of /proc or /sys here reports a size other than its content";
}

TEST(RecordLoaderRealEnd, FileThatCannotBeReadIsAnError) {
    setParameters({.dimension = 4, .dataInLine = 4, .lines = 1, .maxData = 1000000});
    // /proc/self/mem opens, reports 0 bytes, and fails every read at an
    // address the process has not mapped, such as 0.
    EXPECT_EQ(loadOutcome("/proc/self/mem").error, "/proc/self/mem: cannot read: Input/output error");
}

}  // namespace
