// somtrain-mpi across machines: one process in each of 3 or 4 network
// namespaces of this machine, talking TCP over veth links (in one case held
// back by a wirefilter), started by mpirun through scripts/netns-agent.sh
// (scripts/netns-cluster.sh). The same bytes as somtrain; a killed process,
// a stopped one or a cut link ends the run with a non-zero status and one
// line naming the lost process, and the map files already written stay
// whole.
//
// Skipped where namespaces cannot be made (not root, no ip or veth). Every
// cluster is removed when its test ends; one left by a test process that
// was killed is removed by the next test, and after the last of them by
// MpiNetwork.LeavesNoNamespaceBehind (tests/mpi/CMakeLists.txt).
//
// The trainer is held to its own lines on both streams (launcher_output.h);
// whatever mpirun's launcher and OpenMPI's transport print beside them, on a
// busy machine more often, passes. Every wait is for an event, with a
// deadline far beyond it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "fixtures.h"
#include "held_process.h"
#include "interrupted_run.h"
#include "launcher_output.h"
#include "map_file_text.h"

namespace fs = std::filesystem;

namespace {

const std::string clusterScript = SOMTRAIN_SOURCE_DIR "/scripts/netns-cluster.sh";
const std::string namePrefix = "somnet-";

// A run that has not ended after this long is taken for hung: the longest
// expected, a cut link, ends in about 35 s, a stopped process in about 31 s.
constexpr int watchdogSeconds = 300;

// Runs a shell command; its standard output, when asked for.
int shell(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    std::string text;
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
    const int raw = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> all;
    for (std::string w; in >> w;) all.push_back(w);
    return all;
}

// Clusters of test processes that are gone (killed before they could remove
// theirs).
void removeAbandonedClusters() { shell(clusterScript + " sweep " + namePrefix + " >/dev/null 2>&1"); }

// A cluster of `hosts` namespaces for one test, named after this process.
class Cluster {
public:
    Cluster(int hosts, const std::string& delayMilliseconds = "") {
        static int made = 0;
        name_ = namePrefix + std::to_string(getpid()) + "-" + std::to_string(++made);
        removeAbandonedClusters();
        std::string out;
        up_ = shell(clusterScript + " up " + name_ + " " + std::to_string(hosts) + " " + delayMilliseconds +
                        " 2>&1 >/dev/null",
                    &out) == 0;
        const fs::path hostfile = fs::temp_directory_path() / (name_ + ".netns") / "hosts";
        if (up_) addresses_ = words(readFile(hostfile));
        up_ = up_ && addresses_.size() == static_cast<std::size_t>(hosts);
        failure_ = out;
    }
    ~Cluster() { shell(clusterScript + " down " + name_); }

    bool up() const { return up_; }
    const std::string& failure() const { return failure_; }
    const std::string& name() const { return name_; }
    // Rank r runs on host r + 1.
    const std::string& addressOfRank(int rank) const { return addresses_.at(static_cast<std::size_t>(rank)); }
    std::string hostNamespace(int rank) const { return name_ + "-h" + std::to_string(rank + 1); }

    // Bytes that the host of `rank` has received on its link.
    long long receivedBytes(int rank) const {
        std::string out;
        shell("ip netns exec " + hostNamespace(rank) + " cat /sys/class/net/eth0/statistics/rx_bytes", &out);
        return std::atoll(out.c_str());
    }

    // The pid of somtrain-mpi in the namespace of `rank`, 0 while there is none.
    int trainerPid(int rank) const {
        std::string out;
        shell("ip netns pids " + hostNamespace(rank) + " 2>/dev/null", &out);
        for (const std::string& pid : words(out))
            if (readFile("/proc/" + pid + "/comm") == "somtrain-mpi\n") return std::stoi(pid);
        return 0;
    }

    void cutLinkOf(int rank) const { shell(clusterScript + " cut " + name_ + " " + std::to_string(rank + 1)); }

private:
    std::string name_;
    bool up_ = false;
    std::string failure_;
    std::vector<std::string> addresses_;
};

// Why network namespaces cannot be made here, or "" when they can.
std::string whyNoNamespaces() {
    if (geteuid() != 0) return "not root";
    if (shell(clusterScript + " check") != 0) return "ip netns with veth links failed";
    return "";
}

#define SKIP_WITHOUT_NAMESPACES()                                                                 \
    do {                                                                                          \
        const std::string why = whyNoNamespaces();                                                \
        if (!why.empty())                                                                         \
            GTEST_SKIP() << "network namespaces cannot be made here (" << why                     \
                         << "): somtrain-mpi across hosts is not tested";                         \
    } while (0)

struct NetworkRun : RunResult {
    double seconds = 0;
};

// somtrain-mpi on the first `processes` hosts of the cluster, in `directory`
// with the file `input` (map.txt) on standard input.
NetworkRun runAcross(const Cluster& cluster, const fs::path& directory, int processes,
                     const std::vector<std::string>& arguments, const std::string& input = "map.txt") {
    // Under the leak checker, OpenMPI's own blocks are not reported (see
    // test_mpi_trainer.cpp). The watchdog ends a hung run.
    std::string command = "cd '" + directory.string() +
                          "' && OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 MPIRUN='" MPIEXEC_BINARY
                          "' ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" OMP_NUM_THREADS=2 timeout -k 10 " +
                          std::to_string(watchdogSeconds) + " " + clusterScript + " run " + cluster.name() + " " +
                          std::to_string(processes) + " '" SOMTRAIN_MPI_BINARY "'";
    for (const std::string& a : arguments) command += " '" + a + "'";
    const auto start = std::chrono::steady_clock::now();
    NetworkRun run{runCaught(command + " < '" + input + "'", directory), 0};
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// A training run of order-sensitive sums: large values whose winner sums
// round differently in another order.
fs::path prepareOrderSensitive(const std::string& tag, int iterations) {
    const fs::path directory = scratchDirectory("mpi-network-" + tag);
    std::mt19937 generator(5);
    auto large = [&](int, int, int) { return largeValue(generator); };
    writeFile(directory / "param.dat", parameterFileText({.dimension = 6, .dataInLine = 3, .lines = 2, .maxData = 100000,
                                                          .iterations = iterations, .maxMapSize = 8, .beta = 3}));
    writeFile(directory / "a.dat", recordsText(900, 2, 3, large));
    writeFile(directory / "b.dat", recordsText(317, 2, 3, large));
    writeFile(directory / "map.txt", mapText(5, 6, 6, [&](int, int) { return largeValue(generator); }));
    return directory;
}

void expectSameBytesAcross(const Cluster& cluster, const std::vector<int>& processCounts) {
    constexpr int iterations = 4;
    const fs::path directory = prepareOrderSensitive(cluster.name(), iterations);
    const std::vector<std::string> arguments = {"a.dat", "b.dat", "a.dat"};
    const RunResult reference = runTrainer(directory, arguments, "map.txt");
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string expected = mapFileBytes(directory);
    for (int processes : processCounts) {
        removeMapFiles(directory);
        std::vector<long long> before;
        for (int r = 0; r < processes; ++r) before.push_back(cluster.receivedBytes(r));
        const NetworkRun run = runAcross(cluster, directory, processes, arguments);
        std::cout << processes << " hosts: " << run.seconds << " s\n";
        EXPECT_EQ(run.status, 0) << processes << " hosts: " << run.err;
        // Nothing of the trainer's on either stream; mpirun's launcher may
        // have spoken.
        EXPECT_EQ(trainerLines(run.out), std::vector<std::string>{}) << run.out;
        EXPECT_EQ(trainerLines(run.err), std::vector<std::string>{}) << run.err;
        EXPECT_EQ(mapFileBytes(directory), expected) << processes << " hosts";
        // Every process receives at least the new weights of every iteration
        // (5 x 6 nodes of 6 doubles) over its link: the run went over the
        // network.
        for (int r = 0; r < processes; ++r)
            EXPECT_GE(cluster.receivedBytes(r) - before[static_cast<std::size_t>(r)], iterations * 30 * 6 * 8)
                << "host of process " << r;
    }
}

TEST(AcrossHosts, SameBytesAsTheSingleProcessTrainer) {
    SKIP_WITHOUT_NAMESPACES();
    Cluster cluster(4);
    ASSERT_TRUE(cluster.up()) << cluster.failure();
    expectSameBytesAcross(cluster, {3, 4});
}

TEST(AcrossHosts, SameBytesOverLinksWithDelay) {
    SKIP_WITHOUT_NAMESPACES();
    if (shell("command -v vde_switch && command -v wirefilter") != 0)
        GTEST_SKIP() << "vde_switch and wirefilter (vde2) are not installed: no link with delay is tested";
    if (!fs::exists("/dev/net/tun")) GTEST_SKIP() << "no /dev/net/tun for wirefilter's taps: no link with delay is tested";
    Cluster cluster(3, "1");
    ASSERT_TRUE(cluster.up()) << cluster.failure();
    expectSameBytesAcross(cluster, {3});
}

// A link cut while mpirun sends over it: standard input, which mpirun
// forwards to the first process, gets a line just after the cut, so that
// mpirun's connection to the cut host holds data that is never acknowledged.
// TCP keepalive does not apply to such a connection; only the retransmission
// limit of mpirun's machine ends it. A stopped process (SIGSTOP) has a
// machine that answers for it and neither dies nor ends.
enum class Loss { killed, linkCut, linkCutWhileSending, stopped };

struct LostProcess {
    Loss loss;
    int rank;
};

void PrintTo(const LostProcess& c, std::ostream* out) {
    *out << (c.loss == Loss::killed    ? "process "
             : c.loss == Loss::stopped ? "stopped process "
             : c.loss == Loss::linkCut ? "link of process "
                                       : "busy link of process ")
         << c.rank;
}

class LostProcessEndsTheRun : public testing::TestWithParam<LostProcess> {};

TEST_P(LostProcessEndsTheRun, WithOneMessageNamingIt) {
    SKIP_WITHOUT_NAMESPACES();
    const LostProcess c = GetParam();
    const bool cut = c.loss == Loss::linkCut || c.loss == Loss::linkCutWhileSending;
    if (cut && shell("command -v nft") != 0)
        GTEST_SKIP() << "nft (nftables) is not installed: no link is cut";
    constexpr int processes = 3;
    Cluster cluster(processes);
    ASSERT_TRUE(cluster.up()) << cluster.failure();
    const fs::path directory = endlessRunDirectory(cluster.name());

    // While sending, standard input is a pipe that the test holds open: the
    // map, then a line after the cut.
    const bool sending = c.loss == Loss::linkCutWhileSending;
    if (sending) {
        ASSERT_EQ(mkfifo((directory / "input").c_str(), 0600), 0);
    }
    NetworkRun run;
    std::atomic<bool> ended{false};
    std::thread mpirun([&] {
        run = runAcross(cluster, directory, processes, {"a.dat"}, sending ? "input" : "map.txt");
        ended = true;
    });
    // mpirun opens the pipe for reading when it starts.
    int input = -1;
    const bool opened =
        !sending || waitFor([&] {
            return ended || (input = open((directory / "input").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0;
        });
    const std::string map = readFile(directory / "map.txt");
    const bool mapGiven = !sending || (input >= 0 && fcntl(input, F_SETFL, 0) == 0 &&
                                       write(input, map.data(), map.size()) == static_cast<ssize_t>(map.size()));
    // Once two checkpoints are written, the process is lost; a run that ends
    // before is a failure, and the watchdog of the run bounds the wait.
    int pid = 0;
    const bool lostInTime = waitFor([&] {
        return ended || (fs::exists(directory / "weight.odd") && (pid = cluster.trainerPid(c.rank)) != 0);
    });
    const auto lost = std::chrono::steady_clock::now();
    std::optional<HeldProcess> held;
    bool stopped = true;
    if (pid != 0) {
        if (c.loss == Loss::killed) kill(pid, SIGKILL);
        else if (c.loss == Loss::stopped) stopped = held.emplace(pid).stop();
        else cluster.cutLinkOf(c.rank);
    }
    const std::string line = "0.5 0.5 0.5 0.5\n";
    // (A run that ended already has closed the pipe: no SIGPIPE for that.)
    if (sending) signal(SIGPIPE, SIG_IGN);
    const bool lineGiven = !sending || pid == 0 ||
                           (input >= 0 && write(input, line.data(), line.size()) == static_cast<ssize_t>(line.size()));
    // Nothing but the trainer ends a run whose process is stopped: once the
    // run has ended, or has not within the deadline, whatever the test
    // stopped is killed, which also ends a run that did not end by itself.
    const bool endedInTime = waitFor([&] { return ended.load(); }, watchdogSeconds);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lost).count();
    held.reset();
    mpirun.join();
    if (input >= 0) close(input);
    ASSERT_TRUE(opened) << "mpirun did not open its standard input (a named pipe) within 240 s";
    ASSERT_TRUE(lostInTime) << "no second checkpoint (weight.odd) with the trainer of process " << c.rank
                            << " running, within 240 s of the start";
    ASSERT_NE(pid, 0) << "the run ended before its second checkpoint, status " << run.status << ": " << run.err;
    ASSERT_TRUE(mapGiven && lineGiven) << "standard input of the run could not be written";
    ASSERT_TRUE(stopped) << "process " << c.rank << " (pid " << pid << ") was not stopped within 240 s of SIGSTOP";
    // Reported, not held to: the time depends on the machine.
    std::cout << "the run ended " << seconds << " s after the loss\n";
    RecordProperty("seconds_to_end", std::to_string(seconds));
    ASSERT_TRUE(endedInTime) << "the run had not ended " << watchdogSeconds << " s after the loss of process " << c.rank;
    ASSERT_LT(run.seconds, watchdogSeconds) << "the run hung: " << run.err;

    EXPECT_NE(run.status, 0);
    EXPECT_EQ(trainerLines(run.out), std::vector<std::string>{}) << run.out;
    const std::string why = c.loss == Loss::killed    ? "its connection closed"
                            : c.loss == Loss::stopped ? "no progress for 30 s"
                                                      : "no answer from its machine for 20 s";
    // The one line of the trainer. Beside it OpenMPI may speak: its TCP
    // transport when a process was sending to the lost one ("[host][[job,1],
    // rank] [...btl_tcp...] ... Connection reset by peer"), its launcher
    // when it lost a race with an agent it started; no option quiets either.
    EXPECT_EQ(trainerLines(run.err), std::vector<std::string>{"somtrain-mpi: process " + std::to_string(c.rank) + " (pid " +
                                            std::to_string(pid) + " on " + hostName() + ", " +
                                            cluster.addressOfRank(c.rank) + ") was lost: " + why})
        << run.err;
    // The checkpoints written before are whole, the last two iterations.
    expectWholeCheckpoints(directory);
}

INSTANTIATE_TEST_SUITE_P(Cases, LostProcessEndsTheRun,
                         testing::Values(LostProcess{Loss::killed, 0}, LostProcess{Loss::killed, 1},
                                         LostProcess{Loss::killed, 2}, LostProcess{Loss::linkCut, 0},
                                         LostProcess{Loss::linkCut, 1}, LostProcess{Loss::linkCutWhileSending, 0},
                                         LostProcess{Loss::stopped, 0}, LostProcess{Loss::stopped, 1}),
                         [](const testing::TestParamInfo<LostProcess>& info) {
                             const LostProcess& c = info.param;
                             return std::string(c.loss == Loss::killed    ? "killed_"
                                                : c.loss == Loss::stopped ? "stopped_"
                                                : c.loss == Loss::linkCut ? "link_cut_"
                                                                          : "link_cut_while_sending_") +
                                    std::to_string(c.rank);
                         });

}  // namespace
