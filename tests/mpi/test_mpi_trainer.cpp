// The trainer over many processes against the trainer on one: the same files
// with the same bytes for 1 to 4 processes, whatever falls on which process,
// and the same one message when a run is refused. A process that stops ends
// the run with one line naming it; one held up for less than that does not.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "fixtures.h"
#include "held_process.h"
#include "interrupted_run.h"
#include "launcher_output.h"
#include "map_file_text.h"

namespace fs = std::filesystem;

namespace {

// A run that has not ended after this long is taken for hung: the longest
// expected, one whose process was stopped, ends some 31 s after the stop.
constexpr int watchdogSeconds = 300;

// `run`, when given, marks the processes of the run in their environment
// (SOMTRAIN_TEST_RUN), so that a test finds them among those of other runs.
RunResult runDistributed(const fs::path& directory, int processes, const std::vector<std::string>& arguments,
                         int threads, const std::string& run = "") {
    // As root OpenMPI refuses to start without the first two variables. The
    // processes talk through shared memory alone (no network transport to
    // probe and warn about), copying through buffers, which also works in a
    // container that forbids reading another process's memory. mpirun keeps
    // its hwloc topology to itself (scripts/netns-cluster.sh says why). Under the
    // leak checker, OpenMPI's own blocks (some in components it has unloaded
    // by then, which no suppression can name) are not reported. Each run
    // keeps mpirun's session directory in a folder of its own (TMPDIR): in
    // the one shared folder, a run that ends removes it while another run
    // is making its own there ("ORTE_ERROR_LOG ... session_dir.c").
    const fs::path session = directory.string() + ".mpi-session";
    fs::create_directories(session);
    std::string command = "cd '" + directory.string() + "' && TMPDIR='" + session.string() +
                          "' OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 "
                          "OMPI_MCA_btl=self,vader OMPI_MCA_pml=ob1 OMPI_MCA_btl_vader_single_copy_mechanism=none "
                          "OMPI_MCA_rtc_hwloc_vmhole=none "
                          "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" SOMTRAIN_TEST_RUN='" + run +
                          "' OMP_NUM_THREADS=" + std::to_string(threads) + " timeout -k 10 " +
                          std::to_string(watchdogSeconds) + " '" MPIEXEC_BINARY "' -q --oversubscribe --bind-to none -np " +
                          std::to_string(processes) + " '" SOMTRAIN_MPI_BINARY "'";
    for (const std::string& a : arguments) command += " '" + a + "'";
    RunResult result = runCaught(command + " < map.txt", directory);
    std::error_code ignored;
    fs::remove_all(session, ignored);
    return result;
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

// A map of another topology: its words come back in every map file, the
// same bytes on any number of processes; options that contradict the map,
// or that name no kind, end the run with one line.
TEST(MapKinds, TopologyTravelsAndOptionsAreChecked) {
    const Parameters p{.dimension = 2, .dataInLine = 2, .lines = 1, .maxData = 100, .iterations = 2, .maxMapSize = 4,
                       .beta = 1};
    std::string records;
    for (int r = 0; r < 30; ++r) records += "h\nh\n" + std::to_string(r % 5) + " " + std::to_string(r % 3) + "\n";
    std::string map = mapText(2, 3, 2, [](int n, int k) { return std::to_string(0.5 * n + k); });
    map.replace(map.find('\n'), 1, " hexagonal toroidal\n");
    const fs::path directory = prepare("map kinds", p, {{"a.dat", records}}, map);
    std::string first;
    for (int processes : {1, 3}) {
        removeMapFiles(directory);
        const RunResult run = runDistributed(directory, processes, {"--neighbourhood", "gaussian", "--radius=1.5", "a.dat"}, 2);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const char* name : {"weight.even", "weight.odd", "weight.final"}) {
            const std::string text = readFile(directory / name);
            const std::size_t line = text.find("2 3 hexagonal toroidal\n");
            EXPECT_EQ(line, std::string(name) == "weight.final" ? 0u : text.find('\n') + 1) << name << ": " << text;
        }
        if (first.empty()) first = mapFileBytes(directory);
        EXPECT_EQ(mapFileBytes(directory), first) << processes << " processes";
    }
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } refused[] = {
        {{"--topo", "rectangular", "a.dat"},
         "somtrain-mpi: standard input: a hexagonal map, but --topo asks for a rectangular one"},
        {{"--radius", "-1", "a.dat"},
         "somtrain-mpi: --radius: expected auto, R0 or R0,R1 (radii of 0 or more), got '-1'"},
        {{"--neighborhood=cone", "a.dat"},
         "somtrain-mpi: --neighborhood: expected one of box, bubble, gaussian, got 'cone'"},
        {{"a.dat", "--alpha"}, "somtrain-mpi: --alpha: cannot open"},  // after the data files: a data file
    };
    for (const auto& c : refused) {
        removeMapFiles(directory);
        const RunResult run = runDistributed(directory, 2, c.arguments, 1);
        EXPECT_NE(run.status, 0);
        const std::vector<std::string> lines = trainerLines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind(c.message, 0), 0u) << lines[0];
        EXPECT_FALSE(fs::exists(directory / "weight.final"));
    }
}

// Each kind trained over processes against `somtool train` with the same
// options: the same checkpoints and weight.final, byte for byte, from the
// param.dat, data.dat and initial.map that somtool's run made. The records
// are near 10^11, so a sum of the spread or of a weighted count taken in
// another order shows in the six decimals of the map files.
struct KindRun {
    std::string name;
    std::vector<std::string> options;
};

class KindSameBytes : public testing::TestWithParam<KindRun> {};

void PrintTo(const KindRun& c, std::ostream* out) { *out << c.name; }

std::string kindTable() {
    std::mt19937 generator(23);
    std::string table;
    for (int r = 0; r < 90; ++r)
        table += largeValue(generator) + "," + largeValue(generator) + "," + largeValue(generator) + "\n";
    return table;
}

TEST_P(KindSameBytes, AsSomtoolTrain) {
    const KindRun& c = GetParam();
    std::string tag = c.name;
    for (char& ch : tag) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '-';
    const fs::path reference = scratchDirectory("mpi-kind-" + tag + "-somtool");
    writeFile(reference / "table.csv", kindTable());
    // Four rows (a toroidal hexagonal map needs an even number), five
    // columns; a radius of 2 falling by steps reaches 0 in the third of the
    // five iterations.
    std::vector<std::string> train = {"train", "table.csv", "--rows", "4", "--cols", "5", "--iterations", "5",
                                      "--beta", "2", "--seed", "7", "-o", "run"};
    train.insert(train.end(), c.options.begin(), c.options.end());
    const RunResult single = runProgram(SOMTOOL_BINARY, reference, train, "", {"OMP_NUM_THREADS=1"});
    ASSERT_EQ(single.status, 0) << single.err;
    const fs::path trained = reference / "run";
    const std::string expected = mapFileBytes(trained);
    ASSERT_EQ(expected.find("absent"), std::string::npos) << expected;

    const fs::path directory = scratchDirectory("mpi-kind-" + tag);
    fs::copy_file(trained / "param.dat", directory / "param.dat");
    fs::copy_file(trained / "data.dat", directory / "data.dat");
    fs::copy_file(trained / "initial.map", directory / "map.txt");
    std::vector<std::string> arguments = c.options;
    arguments.push_back("data.dat");
    for (int threads : {1, 3}) {
        for (int processes = 1; processes <= 3; ++processes) {
            removeMapFiles(directory);
            const RunResult run = runDistributed(directory, processes, arguments, threads);
            EXPECT_EQ(run.status, 0) << processes << " processes: " << run.err;
            EXPECT_EQ(trainerLines(run.out), std::vector<std::string>{}) << run.out;
            EXPECT_EQ(trainerLines(run.err), std::vector<std::string>{}) << run.err;
            EXPECT_EQ(mapFileBytes(directory), expected) << processes << " processes of " << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KindSameBytes,
    testing::Values(KindRun{"hexagonal bubble", {"--topo", "hexagonal", "--neighbourhood", "bubble"}},
                    KindRun{"hexagonal gaussian linear",
                            {"--topo", "hexagonal", "--neighbourhood", "gaussian", "--radius", "2.5,0.5"}},
                    KindRun{"rectangular toroidal box", {"--toroidal", "--neighbourhood", "box"}},
                    KindRun{"rectangular gaussian mean", {"--neighbourhood", "gaussian", "--alpha", "1"}},
                    KindRun{"hexagonal toroidal gaussian auto",
                            {"--topo", "hexagonal", "--toroidal", "--neighbourhood", "gaussian", "--radius", "auto"}}),
    [](const testing::TestParamInfo<KindRun>& info) {
        std::string name;
        for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A map whose kind options contradict it, or whose kind cannot train, is
// refused with the same one line on one process and on several (every
// process stops, none writes a map file).
TEST(MapKinds, ContradictedMapIsRefusedOnEveryProcessCount) {
    const Parameters p{.dimension = 2, .dataInLine = 2, .lines = 1, .maxData = 100, .iterations = 2, .maxMapSize = 4,
                       .beta = 1};
    std::string records;
    for (int r = 0; r < 30; ++r) records += "h\nh\n" + std::to_string(r % 4) + " " + std::to_string(r % 3) + "\n";
    const std::string flat = mapText(2, 3, 2, [](int n, int k) { return std::to_string(0.5 * n + k); });
    const auto withWords = [](std::string map, const std::string& words) {
        return map.replace(map.find('\n'), 1, " " + words + "\n");
    };
    const struct {
        std::string name;
        std::string map;
        std::vector<std::string> options;
        std::string message;
    } refused[] = {
        {"flat rectangular map asked hexagonal", flat, {"--topo", "hexagonal"},
         "somtrain-mpi: standard input: a rectangular map, but --topo asks for a hexagonal one"},
        {"flat map asked toroidal", withWords(flat, "hexagonal"), {"--toroidal"},
         "somtrain-mpi: standard input: a flat map, but --toroidal asks for a toroidal one"},
        {"toroidal hexagonal map of three rows",
         withWords(mapText(3, 2, 2, [](int n, int k) { return std::to_string(n - k); }), "hexagonal toroidal"), {},
         "somtrain-mpi: standard input: line 1: a toroidal hexagonal map has an even number of rows, not 3, so that "
         "its rows' shifts alternate across the seam"},
    };
    for (const auto& c : refused) {
        const fs::path directory = prepare("refused kind " + c.name, p, {{"a.dat", records}}, c.map);
        std::vector<std::string> arguments = c.options;
        arguments.push_back("a.dat");
        // A refused run costs mpirun about two seconds of winding up: one
        // process and three (the first and the last being other processes).
        for (int processes : {1, 3}) {
            const RunResult run = runDistributed(directory, processes, arguments, 1);
            EXPECT_NE(run.status, 0) << c.name << ", " << processes << " processes";
            EXPECT_EQ(trainerLines(run.out), std::vector<std::string>{}) << run.out;
            EXPECT_EQ(trainerLines(run.err), std::vector<std::string>{c.message}) << c.name << ", " << processes
                                                                                   << " processes: " << run.err;
            for (const char* name : mapFiles) EXPECT_FALSE(fs::exists(directory / name)) << c.name << ": " << name;
        }
    }
}

// The pid of the trainer's process of `rank` in the run marked `run`, 0
// while there is none.
int trainerPid(const std::string& run, int rank) {
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const fs::path process = entry->path();
        if (readFile(process / "comm") != "somtrain-mpi\n") continue;
        std::istringstream environment(readFile(process / "environ"));
        bool ours = false, ranked = false;
        for (std::string variable; std::getline(environment, variable, '\0');) {
            ours = ours || variable == "SOMTRAIN_TEST_RUN=" + run;
            ranked = ranked || variable == "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
        }
        if (ours && ranked) return std::atoi(process.filename().c_str());
    }
    return 0;
}

// The endless run on 3 processes of one thread each, in a thread of its own.
class BackgroundRun {
public:
    explicit BackgroundRun(const fs::path& directory)
        : marker_(directory.filename()),
          thread_([this, directory] {
              result_ = runDistributed(directory, 3, {"a.dat"}, 1, marker_);
              ended_ = true;
          }) {}
    ~BackgroundRun() {
        if (thread_.joinable()) thread_.join();
    }

    bool ended() const { return ended_; }
    int pidOfRank(int rank) const { return trainerPid(marker_, rank); }
    // Once the run has ended.
    RunResult result() {
        thread_.join();
        return result_;
    }

private:
    std::string marker_;
    RunResult result_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

// Whether `line` is the trainer's line naming process `rank` (pid `pid`) of
// this machine, at one of its IPv4 addresses, as lost for `why`.
bool namesLoss(const std::string& line, int rank, int pid, const std::string& why) {
    const std::string front = "somtrain-mpi: process " + std::to_string(rank) + " (pid " + std::to_string(pid) + " on " +
                              hostName() + ", ";
    const std::string back = ") was lost: " + why;
    if (line.size() <= front.size() + back.size() || line.rfind(front, 0) != 0 ||
        line.compare(line.size() - back.size(), back.size(), back) != 0)
        return false;
    const std::string address = line.substr(front.size(), line.size() - front.size() - back.size());
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A process stopped (SIGSTOP) after the second checkpoint: its machine still
// answers for it, but it sends nothing, and after 30 s of that the first
// process names it and ends the run (the second process, when the first is
// the one stopped).
class StoppedProcessEndsTheRun : public testing::TestWithParam<int> {};

TEST_P(StoppedProcessEndsTheRun, WithOneMessageNamingIt) {
    const int rank = GetParam();
    const fs::path directory = endlessRunDirectory("stopped-" + std::to_string(rank));
    BackgroundRun run(directory);
    int pid = 0;
    const bool running =
        waitFor([&] { return run.ended() || (fs::exists(directory / "weight.odd") && (pid = run.pidOfRank(rank)) != 0); });
    const auto stop = std::chrono::steady_clock::now();
    std::optional<HeldProcess> held;
    const bool stopped = pid != 0 && held.emplace(pid).stop();
    // Nothing but the trainer ends this run: once it has ended, or has not
    // within the deadline, the stopped process is killed, which also ends a
    // run that did not end by itself.
    const bool endedInTime = waitFor([&] { return run.ended(); });
    const double seconds = secondsSince(stop);
    held.reset();
    const RunResult result = run.result();
    ASSERT_TRUE(running) << "no second checkpoint (weight.odd) with the trainer of process " << rank
                         << " running, within 240 s of the start";
    ASSERT_NE(pid, 0) << "the run ended before its second checkpoint, status " << result.status << ": " << result.err;
    ASSERT_TRUE(stopped) << "process " << rank << " (pid " << pid << ") was not stopped within 240 s of SIGSTOP";
    // Reported, not held to: the time depends on the machine.
    std::cout << "the run ended " << seconds << " s after the stop\n";
    RecordProperty("seconds_to_end", std::to_string(seconds));
    ASSERT_TRUE(endedInTime) << "the run had not ended 240 s after process " << rank << " was stopped: " << result.err;
    // Not named before its silence could have lasted 30 s: at most a beat
    // (1 s) went missing before the stop, so the line comes at least 29 s
    // after it; 20 leaves room for a test thread held up on a busy machine.
    EXPECT_GE(seconds, 20) << result.err;

    EXPECT_NE(result.status, 0);
    EXPECT_EQ(trainerLines(result.out), std::vector<std::string>{}) << result.out;
    const std::vector<std::string> lines = trainerLines(result.err);
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_TRUE(namesLoss(lines[0], rank, pid, "no progress for 30 s")) << result.err;
    expectWholeCheckpoints(directory);
}

INSTANTIATE_TEST_SUITE_P(Ranks, StoppedProcessEndsTheRun, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) { return "rank_" + std::to_string(info.param); });

// A process held up again and again (stopped and let go on), each time for
// a third of the 30 s that make it stopped, 40 s in all: the silence that
// counts is the longest, not the sum, and the run goes on. It is ended by
// the death of another process, which is then its one line.
TEST(HeldUpProcess, IsNotTakenForStopped) {
    const fs::path directory = endlessRunDirectory("held-up");
    BackgroundRun run(directory);
    int pid = 0;
    const bool running =
        waitFor([&] { return run.ended() || (fs::exists(directory / "weight.odd") && (pid = run.pidOfRank(1)) != 0); });
    std::optional<HeldProcess> held;
    if (pid != 0) held.emplace(pid);
    constexpr int holdsWanted = 4;
    int holds = 0;
    bool wentOn = true;
    for (; pid != 0 && wentOn && holds < holdsWanted && !run.ended(); ++holds) {
        if (!held->stop()) break;
        // The hold itself is what is tested here, not a wait for an event.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        // A checkpoint after the hold needs an iteration with process 1.
        const int before = latestCheckpoint(directory);
        wentOn = held->resume() && waitFor([&] { return run.ended() || latestCheckpoint(directory) > before; });
    }
    const bool stillRunning = !run.ended();
    const int other = run.pidOfRank(2);
    if (other != 0) kill(other, SIGKILL);
    const bool endedInTime = waitFor([&] { return run.ended(); });
    held.reset();
    const RunResult result = run.result();
    ASSERT_TRUE(running) << "no second checkpoint (weight.odd) with the trainer of process 1 running, within 240 s of "
                            "the start";
    ASSERT_NE(pid, 0) << "the run ended before its second checkpoint, status " << result.status << ": " << result.err;
    ASSERT_TRUE(wentOn) << "no checkpoint within 240 s of letting process 1 go on after hold " << holds;
    ASSERT_EQ(holds, holdsWanted) << "process 1 could not be stopped (or the run ended) at hold " << holds + 1;
    ASSERT_TRUE(stillRunning) << "the run ended while process 1 was held up: " << result.err;
    ASSERT_NE(other, 0) << "no trainer of process 2 to kill";
    ASSERT_TRUE(endedInTime) << "the run had not ended 240 s after process 2 was killed: " << result.err;

    EXPECT_NE(result.status, 0);
    EXPECT_EQ(trainerLines(result.out), std::vector<std::string>{}) << result.out;
    const std::vector<std::string> lines = trainerLines(result.err);
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_TRUE(namesLoss(lines[0], 2, other, "its connection closed")) << result.err;
    expectWholeCheckpoints(directory);
}

}  // namespace
