// The trainer over many processes against the trainer on one: the same files
// with the same bytes for 1 to 4 processes, whatever falls on which process,
// and the same one message when a run is refused.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <filesystem>
#include <random>
#include <sstream>

#include "fixtures.h"
#include "launcher_output.h"
#include "map_file_text.h"

namespace fs = std::filesystem;

namespace {

RunResult runDistributed(const fs::path& directory, int processes, const std::vector<std::string>& arguments,
                         int threads) {
    // As root OpenMPI refuses to start without the first two variables. The
    // processes talk through shared memory alone (no network transport to
    // probe and warn about), copying through buffers, which also works in a
    // container that forbids reading another process's memory. mpirun keeps
    // its hwloc topology to itself (scripts/netns-cluster.sh says why). Under the
    // leak checker, OpenMPI's own blocks (some in components it has unloaded
    // by then, which no suppression can name) are not reported.
    std::string command = "cd '" + directory.string() +
                          "' && OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 "
                          "OMPI_MCA_btl=self,vader OMPI_MCA_pml=ob1 OMPI_MCA_btl_vader_single_copy_mechanism=none "
                          "OMPI_MCA_rtc_hwloc_vmhole=none "
                          "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" OMP_NUM_THREADS=" +
                          std::to_string(threads) + " '" MPIEXEC_BINARY "' -q --oversubscribe --bind-to none -np " +
                          std::to_string(processes) + " '" SOMTRAIN_MPI_BINARY "'";
    for (const std::string& a : arguments) command += " '" + a + "'";
    return runCaught(command + " < map.txt", directory);
}

struct Workload {
    std::string name;
    Parameters parameters;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> arguments;
    std::string map;
};

std::vector<Workload> workloads() {
    std::vector<Workload> cases;
    std::mt19937 generator(11);
    auto small = [&](int, int, int) { return std::to_string(std::uniform_int_distribution<int>(0, 99)(generator) * 0.01); };

    {
        // Files of 1, 23, 0 and 6 records (CRLF lines in one, blank lines at
        // the end of another), one of them given twice; DIMENSION beyond the
        // components of the file.
        Workload w{"unequal files", {.dimension = 8, .dataInLine = 3, .lines = 2, .maxData = 1000,
                                     .iterations = 4, .maxMapSize = 5, .beta = 2}, {}, {}, {}};
        // Also a file whose last line has no line end, and one of complete
        // records whose lines are all blank (records of zeros).
        std::string unended = recordsText(4, 2, 3, small);
        unended.pop_back();
        w.files = {{"one.dat", recordsText(1, 2, 3, small)},
                   {"many.dat", recordsText(23, 2, 3, small, "\r\n")},
                   {"empty.dat", ""},
                   {"six.dat", recordsText(6, 2, 3, small) + "  \n\t\n"},
                   {"unended.dat", unended},
                   {"blank.dat", "\n \n\t\n\n\n\n\n \n"}};
        w.arguments = {"one.dat", "many.dat", "empty.dat", "six.dat", "unended.dat", "blank.dat", "many.dat"};
        w.map = mapText(4, 3, 8, [&](int, int) { return small(0, 0, 0); });
        cases.push_back(w);
    }
    {
        // Two records in the second file: with 3 or 4 processes some hold none.
        Workload w{"fewer records than processes", {.dimension = 3, .dataInLine = 3, .lines = 1, .maxData = 10,
                                                    .iterations = 3, .maxMapSize = 4, .beta = 1}, {}, {}, {}};
        w.files = {{"none.dat", ""}, {"two.dat", "a\nb\n0.3 0.6 0.9\nc\nd\n0.7 0.1 0.2\n"}};
        w.arguments = {"none.dat", "two.dat"};
        w.map = mapText(2, 2, 3, [](int n, int k) { return std::to_string(0.1 * (n + k)); });
        cases.push_back(w);
    }
    {
        // Records of header lines alone: every component is 0.
        Workload w{"records without data lines", {.dimension = 2, .dataInLine = 2, .lines = 0, .maxData = 100,
                                                  .iterations = 2, .maxMapSize = 4, .beta = 1}, {}, {}, {}};
        w.files = {{"a.dat", "a\nb\nc\nd\ne\nf\ng\nh"}};
        w.arguments = {"a.dat"};
        w.map = mapText(2, 2, 2, [](int n, int k) { return std::to_string(0.25 * (n - k)); });
        cases.push_back(w);
    }
    {
        Workload w{"no data file", {.dimension = 2, .dataInLine = 2, .lines = 1, .maxData = 10,
                                    .iterations = 2, .maxMapSize = 4, .beta = 1}, {}, {}, {}};
        w.map = mapText(2, 1, 2, [](int n, int k) { return std::to_string(n - k); });
        cases.push_back(w);
    }
    {
        // Nodes 0 and 2 are equal and node 1 lies as far from (1, 0) as node
        // 0 does: the winners are decided by exact ties, for records repeated
        // all along the file and so on both sides of every process border.
        // The large records all win node 3, whose sum depends on their order.
        Workload w{"exact ties across borders", {.dimension = 2, .dataInLine = 2, .lines = 1, .maxData = 10000,
                                                 .iterations = 3, .maxMapSize = 4, .beta = 0}, {}, {}, {}};
        std::string text;
        for (int r = 0; r < 240; ++r) {
            text += "h\nh\n";
            switch (r % 4) {
                case 0: text += "1 0\n"; break;
                case 1: text += "0 0\n"; break;
                case 2: text += "0.5 0\n"; break;
                default: text += largeValue(generator) + " " + largeValue(generator) + "\n";
            }
        }
        w.files = {{"ties.dat", text}};
        w.arguments = {"ties.dat"};
        w.map = "1 4\n0 0\n0 0\n0 1\n2 0\n0 2\n0 0\n0 3\n100000000000 100000000000\n";
        cases.push_back(w);
    }
    {
        // A NaN weight, and a record whose 400 digits give infinity: from the
        // second iteration on, inf - inf makes NaN distances everywhere.
        Workload w{"NaN records", {.dimension = 3, .dataInLine = 3, .lines = 1, .maxData = 100,
                                   .iterations = 3, .maxMapSize = 4, .beta = 1}, {}, {}, {}};
        w.files = {{"a.dat", recordsText(7, 1, 3, small) + "h\nh\n1 " + std::string(400, '9') + " 2\n" +
                                 recordsText(5, 1, 3, small)}};
        w.arguments = {"a.dat"};
        w.map = mapText(2, 3, 3, [](int n, int k) { return n == 4 && k == 1 ? std::string("nan") : std::to_string(0.2 * n); });
        cases.push_back(w);
    }
    {
        // MaxNumberOfData 5: the unfinished record after the ninth is never
        // read; a 20000-character line is one line.
        Workload w{"record limit and long lines", {.dimension = 4, .dataInLine = 2, .lines = 2, .maxData = 5,
                                                   .iterations = 2, .maxMapSize = 4, .beta = 1}, {}, {}, {}};
        w.files = {{"nine.dat", recordsText(9, 2, 2, small) + "h\nh\n1 2\n"},
                   {"long.dat", "h\n" + std::string(20000, 'x') + "\n" + std::string(20000, ' ') + "3 4\n5 6\n"}};
        w.arguments = {"nine.dat", "long.dat"};
        w.map = mapText(1, 3, 4, [](int n, int k) { return std::to_string(n + 0.5 * k); });
        cases.push_back(w);
    }
    {
        // Many records of large values over several iterations with
        // checkpoints: every winner sum is long and order-sensitive.
        Workload w{"several iterations", {.dimension = 6, .dataInLine = 3, .lines = 2, .maxData = 100000,
                                          .iterations = 5, .maxMapSize = 8, .beta = 3}, {}, {}, {}};
        auto large = [&](int, int, int) { return largeValue(generator); };
        w.files = {{"a.dat", recordsText(700, 2, 3, large)}, {"b.dat", recordsText(311, 2, 3, large)}};
        w.arguments = {"a.dat", "b.dat"};
        w.map = mapText(5, 6, 6, [&](int, int) { return largeValue(generator); });
        cases.push_back(w);
    }
    return cases;
}

fs::path prepare(const std::string& name, const Parameters& parameters,
                 const std::vector<std::pair<std::string, std::string>>& files, const std::string& map) {
    std::string tag = name;
    std::replace(tag.begin(), tag.end(), ' ', '-');
    const fs::path directory = scratchDirectory("mpi-" + tag);
    writeFile(directory / "param.dat", parameterFileText(parameters));
    for (const auto& [file, text] : files) writeFile(directory / file, text);
    writeFile(directory / "map.txt", map);
    return directory;
}

void PrintTo(const Workload& w, std::ostream* out) { *out << w.name; }

class SameBytes : public testing::TestWithParam<Workload> {};

TEST_P(SameBytes, AsTheSingleProcessTrainer) {
    const Workload& w = GetParam();
    const fs::path directory = prepare(w.name, w.parameters, w.files, w.map);
    const RunResult reference = runTrainer(directory, w.arguments, "map.txt");
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string expected = mapFileBytes(directory);
    // Threads per process vary too: 1 x 3, 2 x 2, 3 x 1, 4 x 2.
    const int threads[] = {3, 2, 1, 2};
    for (int processes = 1; processes <= 4; ++processes) {
        removeMapFiles(directory);
        const RunResult run = runDistributed(directory, processes, w.arguments, threads[processes - 1]);
        EXPECT_EQ(run.status, 0) << processes << " processes: " << run.err;
        // Nothing of the trainer's on either stream; mpirun may have spoken.
        EXPECT_EQ(trainerLines(run.out), std::vector<std::string>{}) << run.out;
        EXPECT_EQ(trainerLines(run.err), std::vector<std::string>{}) << run.err;
        EXPECT_EQ(mapFileBytes(directory), expected) << processes << " processes";
    }
}

INSTANTIATE_TEST_SUITE_P(Workloads, SameBytes, testing::ValuesIn(workloads()),
                         [](const testing::TestParamInfo<Workload>& info) {
                             std::string name;
                             for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

struct RefusedRun {
    std::string name;
    Parameters parameters;
    bool parameterFile;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> arguments;
    std::string map;
    std::vector<int> processes = {1, 3};
};

std::vector<RefusedRun> refusedRuns() {
    const Parameters p{.dimension = 2, .dataInLine = 2, .lines = 1, .maxData = 100, .iterations = 3, .maxMapSize = 3};
    std::string records;
    for (int r = 0; r < 40; ++r) records += "h\nh\n" + std::to_string(r % 7) + " 1\n";
    const std::string map = "1 2\n0 0\n0.5 0.5\n0 1\n1 1\n";
    Parameters huge = p;
    huge.dimension = 1 << 30;
    huge.dataInLine = 1;
    return {
        {"no param.dat", p, false, {{"a.dat", records}}, {"a.dat"}, map},
        {"missing data file", p, true, {{"a.dat", records}}, {"a.dat", "absent.dat"}, map},
        {"data file is a folder", p, true, {{"a.dat", records}}, {"a.dat", "."}, map},
        // The cut-short record lies in the last file, at the end: a process
        // other than the first finds it, after a file that some cannot open.
        {"record cut short", p, true, {{"a.dat", records}, {"b.dat", records + "h\nh\n"}},
         {"a.dat", "b.dat", "absent.dat"}, map, {1, 2, 3, 4}},
        {"out of memory for the records", huge, true, {{"a.dat", records}}, {"a.dat"}, map},
        {"map ends early", p, true, {{"a.dat", records}}, {"a.dat"}, "1 2\n0 0\n0.5 0.5\n0 1\n1"},
        {"weight.even cannot be written", p, true, {{"a.dat", records}}, {"a.dat"}, map},
    };
}

void PrintTo(const RefusedRun& c, std::ostream* out) { *out << c.name; }

class Refused : public testing::TestWithParam<RefusedRun> {};

TEST_P(Refused, WithTheSameOneMessage) {
    const RefusedRun& c = GetParam();
    // Under the address checker an allocation that cannot be had must fail
    // as it does in a plain build, not end the program.
    const char* options = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":allocator_may_return_null=1").c_str(), 1);
    const fs::path directory = prepare(c.name, c.parameters, c.files, c.map);
    if (!c.parameterFile) fs::remove(directory / "param.dat");
    const bool evenBlocked = c.name == "weight.even cannot be written";
    if (evenBlocked) fs::create_directory(directory / "weight.even");
    writeFile(directory / "weight.odd", "earlier odd");
    writeFile(directory / "weight.final", "earlier final");
    const RunResult reference = runTrainer(directory, c.arguments, "map.txt");
    ASSERT_EQ(reference.status, 1);
    // One line, the same with the other program's name.
    const std::string single = "somtrain: ";
    ASSERT_EQ(reference.err.rfind(single, 0), 0u) << reference.err;
    ASSERT_EQ(reference.err.find('\n'), reference.err.size() - 1) << reference.err;
    const std::string message =
        "somtrain-mpi: " + reference.err.substr(single.size(), reference.err.size() - 1 - single.size());
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = entries();
    // A failing run costs mpirun about two seconds of winding up, so most
    // cases run on one process and on several.
    for (int processes : c.processes) {
        const RunResult run = runDistributed(directory, processes, c.arguments, 1);
        EXPECT_NE(run.status, 0) << processes << " processes";
        // The trainer's one line, whatever mpirun said beside it.
        EXPECT_EQ(trainerLines(run.out), std::vector<std::string>{}) << run.out;
        EXPECT_EQ(trainerLines(run.err), std::vector<std::string>{message}) << processes << " processes: " << run.err;
        EXPECT_EQ(readFile(directory / "weight.odd"), "earlier odd");
        EXPECT_EQ(readFile(directory / "weight.final"), "earlier final");
        EXPECT_EQ(entries(), before) << processes << " processes: a file was created or removed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Refused, testing::ValuesIn(refusedRuns()),
                         [](const testing::TestParamInfo<RefusedRun>& info) {
                             std::string name;
                             for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
