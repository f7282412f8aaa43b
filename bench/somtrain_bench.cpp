// somtrain-bench: the training engine's two methods (direct and filtered) side
// by side on the workloads W1-W6, with the reference loops on W1-W4, the
// machine's direct-method peak, data loading against `wc -l`, checkpoint
// writing against `cp`, whole runs of somtrain as users start them beside the
// engine's figure, and the cost of a fork-join; and the spread of each map
// kind beside today's box on W1 and W3 (W1-kinds, W3-kinds) and a 500 x 500
// hexagonal gaussian map on W6's records (W6-kinds).
//
//   somtrain-bench [--threads N] [--dir DIR] [--only W1,W5,W1-kinds,checkpoint] [--path plain|avx2|avx512]
//                  [--bounds chosen|float|double] [--repeats N] [--reference-iterations N]
//                  [--reference-threads N]
//
// --reference-iterations 0 leaves the reference loops out. --bounds fixes
// the arithmetic of the filtered search's dot-product bounds (by default
// chosen search by search).
//
// Every figure is timed several times close together and the least is kept
// (the machine is shared). Threads default to all cores but one.
#include <omp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data_files.h"
#include "engine.h"
#include "map_files.h"
#include "map_kind.h"
#include "map_store.h"
#include "maps/run_settings.h"
#include "parameters.h"
#include "peak.h"
#include "team_waiting.h"
#include "training.h"
#include "workload.h"

int numberOfFiles = 0;
int* numberOfData = nullptr;
double*** input = nullptr;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Least time of `repeats` runs of `work`.
double leastTime(int repeats, const std::function<void()>& work) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const double start = now();
        work();
        best = std::min(best, now() - start);
    }
    return best;
}

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "somtrain-bench: failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---------------------------------------------------------------------------
// Direct-method peak

struct Peak {
    const char* path;
    double pairsPerSecond;
};

// Pairs per second of the peak kernel on `threads` threads, each thread with
// its own copy of the data: every thread runs short bursts of passes until
// a quarter of a second is over, so that a thread the machine holds up only
// does less work instead of holding up the rest. Best of five.
Peak measurePeak(int threads) {
    const bool wide = distancePathSupported(DistancePath::avx512);
    if (!wide && !distancePathSupported(DistancePath::avx2)) return {"none", 0.0};
    const long long perPass = wide ? peakPairsPerPassAvx512 : peakPairsPerPassAvx2;
    const long long burst = 4000000 / perPass + 1;  // about half a millisecond
    double best = 0.0;
    double sink = 0.0;
    for (int run = 0; run < 5; ++run) {
        const double start = now();
        const double deadline = start + 0.25;
        long long passes = 0;
#pragma omp parallel num_threads(threads) reduction(+ : sink, passes)
        {
            std::vector<double> records(peakRecords * peakComponents);
            std::vector<double> nodes(peakNodes * peakComponents);
            for (std::size_t i = 0; i < records.size(); ++i) records[i] = 1e-3 * static_cast<double>(i % 97);
            for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i] = 1e-3 * static_cast<double>(i % 89);
            while (now() < deadline) {
                sink += wide ? peakPassesAvx512(records.data(), nodes.data(), burst)
                             : peakPassesAvx2(records.data(), nodes.data(), burst);
                passes += burst;
            }
        }
        const double seconds = now() - start;
        best = std::max(best, static_cast<double>(passes) * static_cast<double>(perPass) / seconds);
    }
    if (sink == 42.0) std::puts("");  // keeps the sums alive
    return {wide ? "avx512" : "avx2", best};
}

// ---------------------------------------------------------------------------
// One workload

// What one engine method did on a workload.
struct EngineRun {
    double perIteration = 0;     // seconds per iteration (calculateChange and changeWeight), mean over the run
    double searchSeconds = 0;    // the winner search alone, per iteration
    double summedShare = 0;      // share of record-node distances summed to the end
    double oneThread = 0;        // iteration 0 on one thread
    double allThreads = 0;       // iteration 0 on all threads
    std::vector<double> weights; // after the last iteration
};

// A whole run as users start it, per iteration: the runtime's default team,
// checkpoints written, (t(N) - t(0)) / N with t(0) a run of no iteration
// (loading, the initial map, weight.final), each time the least of
// `repeats` runs, the two kinds of run alternating.
struct WholeRun {
    double perIteration = 0;
    std::size_t threadsSeen = 0;  // most seen in one run of N iterations
};

struct Result {
    std::string name;
    double referencePerIteration = 0;  // seconds, over the reference's iterations
    double enginePerIteration = 0;     // the same iterations on the filtered engine
    int referenceIterations = 0;
    bool sameAsReference = false;
    EngineRun direct, filtered;
    double pairsPerIteration = 0;
    double load = 0, wc = 0, checkpoint = 0, cp = 0;
    double fileMegabytes = 0, checkpointMegabytes = 0;
    double runSeconds = 0;
    double peakMegabytes = 0, arrayMegabytes = 0;
    WholeRun whole;
};

std::vector<double> weightsNow() {
    const std::size_t n = static_cast<std::size_t>(mapNodeCount()) * static_cast<std::size_t>(DIMENSION);
    return std::vector<double>(ww[0][0], ww[0][0] + n);
}

// The high-water mark of resident memory of process `pid`, in megabytes (0
// once it has ended).
double residentPeak(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

// The threads of process `pid` now, added to `seen`.
void noteThreads(pid_t pid, std::set<long>& seen) {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", failed))
        seen.insert(std::atol(entry.path().filename().c_str()));
}

// What one run of the trainer took.
struct TrainerRun {
    double seconds = 0;
    double peakMegabytes = 0;
    std::size_t threadsSeen = 0;  // distinct threads of the trainer seen in /proc while it ran
};

// Runs the trainer on the workload as a user would, on `threads` threads (0:
// as the environment says, the runtime's default unless OMP_NUM_THREADS is
// set); returns its wall time, its peak resident memory and the threads it
// was seen to have. The peak is read from the trainer's own memory while it
// runs (the rusage of a child would count the memory of this process, which
// it shared until it started the trainer); the threads are looked at every
// 2 ms while it runs, so a thread that lives shorter may be missed.
TrainerRun runTrainer(const std::filesystem::path& directory, int threads) {
    const double start = now();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(directory.c_str()) != 0) _exit(127);
        if (std::freopen("initial.map", "r", stdin) == nullptr) _exit(127);
        if (threads > 0) setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
        execl(SOMTRAIN_BINARY, "somtrain", "data.txt", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    TrainerRun run;
    std::set<long> seen;
    bool started = false;
    for (;;) {
        const double resident = residentPeak(child);
        // Until exec the child still holds this process's memory image.
        std::ifstream name("/proc/" + std::to_string(child) + "/comm");
        std::string command;
        std::getline(name, command);
        if (command == "somtrain") started = true;
        if (started) {
            run.peakMegabytes = std::max(run.peakMegabytes, resident);
            noteThreads(child, seen);
        }
        if (waitpid(child, &status, WNOHANG) == child) break;
        usleep(2000);
    }
    run.seconds = now() - start;
    run.threadsSeen = seen.size();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "somtrain-bench: the trainer failed in %s\n", directory.c_str());
        std::exit(1);
    }
    return run;
}

// A folder beside the workload's files whose param.dat asks for `iterations`.
std::filesystem::path runFolder(const std::filesystem::path& workload, const std::string& name, int iterations) {
    const std::filesystem::path folder = workload / name;
    std::filesystem::create_directories(folder);
    for (const char* file : {"data.txt", "initial.map"}) {
        std::filesystem::remove(folder / file);
        std::filesystem::create_symlink(workload / file, folder / file);
    }
    std::istringstream lines(slurp(workload / "param.dat"));
    std::ostringstream text;
    bool next = false;
    for (std::string line; std::getline(lines, line);) {
        text << (next ? std::to_string(iterations) : line) << "\n";
        next = line.rfind("NumberOfIteration", 0) == 0;
    }
    std::ofstream(folder / "param.dat", std::ios::binary) << text.str();
    return folder;
}

WholeRun timeWholeRuns(const std::filesystem::path& workload, int iterations, int repeats) {
    const std::filesystem::path full = runFolder(workload, "whole-run", iterations);
    const std::filesystem::path none = runFolder(workload, "no-iteration", 0);
    double fullBest = 1e300, noneBest = 1e300;
    WholeRun whole;
    for (int r = 0; r < repeats; ++r) {
        const TrainerRun run = runTrainer(full, 0);
        fullBest = std::min(fullBest, run.seconds);
        whole.threadsSeen = std::max(whole.threadsSeen, run.threadsSeen);
        noneBest = std::min(noneBest, runTrainer(none, 0).seconds);
    }
    whole.perIteration = iterations > 0 ? (fullBest - noneBest) / iterations : 0.0;
    return whole;
}

// A fork-join of the team of `threads`: an empty parallel region, in
// batches of a hundred; the least and the median over the batches, in
// seconds per region. (On a machine whose cores are all taken a fork-join
// can take milliseconds: hence few.)
std::pair<double, double> forkJoinCost(int threads) {
    omp_set_num_threads(threads);
    std::vector<double> perRegion;
    int sink = 0;
    for (int batch = 0; batch < 11; ++batch) {
        const double start = now();
        for (int region = 0; region < 100; ++region) {
#pragma omp parallel reduction(+ : sink)
            sink += omp_get_thread_num() == 0;
        }
        perRegion.push_back((now() - start) / 100);
    }
    if (sink == 42) std::puts("");  // keeps the regions alive
    std::sort(perRegion.begin(), perRegion.end());
    return {perRegion.front(), perRegion[perRegion.size() / 2]};
}

// Loads the workload's records as the training set of the process;
// returns their number, with the load timed against wc -l on the same file
// (both from the page cache).
int loadWorkloadRecords(Result& result, int repeats) {
    result.fileMegabytes = static_cast<double>(std::filesystem::file_size("data.txt")) / 1e6;
    static double** slots = nullptr;
    int records = 0;
    shell("cat data.txt > /dev/null");
    result.load = leastTime(repeats, [&] {
        releaseRecords();
        records = loadDataFile("data.txt", slots);
    });
    result.wc = leastTime(repeats, [] { shell("wc -l data.txt > /dev/null"); });
    static int counts[1];
    static double** files[1];
    counts[0] = records;
    files[0] = slots;
    numberOfFiles = 1;
    numberOfData = counts;
    input = files;
    return records;
}

// The reference loops on their first iterations, each started from the
// weights the previous one left; returns the weights after the last.
std::vector<double> timeReference(Result& result, const std::string& initial, int iterations, int threads,
                                  int repeats) {
    std::vector<double> times(static_cast<std::size_t>(iterations), 1e300);
    std::vector<double> weights;
    omp_set_num_threads(threads);
    for (int rep = 0; rep < std::max(1, repeats / 2); ++rep) {
        readMapText(initial, "initial.map");
        for (int t = 0; t < iterations; ++t) {
            const double start = now();
            referenceCalculateChange(t);
            changeWeight(t);
            times[static_cast<std::size_t>(t)] = std::min(times[static_cast<std::size_t>(t)], now() - start);
            if (t + 1 == iterations) weights = weightsNow();
        }
    }
    double sum = 0;
    for (double t : times) sum += t;
    result.referencePerIteration = iterations > 0 ? sum / iterations : 0.0;
    return weights;
}

// One engine method over every iteration of the run, `repeats` times from
// the initial map, the least time of each iteration kept; the winner search
// timed on its own beside each iteration, from the same guesses.
EngineRun timeEngine(EngineMethod method, const std::string& initial, int records, int threads, int repeats,
                     int compareAfter, std::vector<double>& weightsThen) {
    useEngineMethod(method);
    omp_set_num_threads(threads);
    EngineRun run;
    std::vector<double> iterationTimes(static_cast<std::size_t>(NumberOfIteration), 1e300);
    std::vector<double> searchTimes(static_cast<std::size_t>(NumberOfIteration), 1e300);
    const std::size_t count = static_cast<std::size_t>(records);
    std::vector<int> winners(count);
    for (int rep = 0; rep < repeats; ++rep) {
        readMapText(initial, "initial.map");
        takeSearchTally();
        for (int t = 0; t < NumberOfIteration; ++t) {
            const double searchStart = now();
            if (t == 0)
                findWinners(input[0], count, winners.data());
            else
                findWinnersFrom(input[0], count, winners.data(), winners.data());
            searchTimes[static_cast<std::size_t>(t)] = std::min(searchTimes[static_cast<std::size_t>(t)], now() - searchStart);
            takeSearchTally();  // the iteration's own search is counted, not this one
            const double start = now();
            calculateChange(t);
            changeWeight(t);
            iterationTimes[static_cast<std::size_t>(t)] = std::min(iterationTimes[static_cast<std::size_t>(t)], now() - start);
            const SearchTally inside = takeSearchTally();
            run.summedShare += inside.decided > 0 ? inside.summed / inside.decided : 1.0;
            if (t + 1 == compareAfter) weightsThen = weightsNow();
        }
    }
    run.summedShare /= static_cast<double>(std::max(1, NumberOfIteration * repeats));
    run.weights = weightsNow();
    double iterationSum = 0, searchSum = 0;
    for (double t : iterationTimes) iterationSum += t;
    for (double t : searchTimes) searchSum += t;
    run.perIteration = NumberOfIteration > 0 ? iterationSum / NumberOfIteration : 0.0;
    run.searchSeconds = NumberOfIteration > 0 ? searchSum / NumberOfIteration : 0.0;

    // Scaling: iteration 0 on one thread and on all of them, each from the
    // initial weights (put back untimed: reading the map text is no part of
    // an iteration, and on one thread it would hide how the iteration scales).
    readMapText(initial, "initial.map");
    const std::vector<double> initialWeights = weightsNow();
    auto iterationZero = [&](int n) {
        omp_set_num_threads(n);
        double best = 1e300;
        for (int rep = 0; rep < std::max(2, repeats - 1); ++rep) {
            std::copy(initialWeights.begin(), initialWeights.end(), ww[0][0]);
            const double start = now();
            calculateChange(0);
            changeWeight(0);
            best = std::min(best, now() - start);
        }
        omp_set_num_threads(threads);
        return best;
    };
    run.oneThread = iterationZero(1);
    run.allThreads = iterationZero(threads);
    return run;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

Result runWorkload(const Workload& w, const std::filesystem::path& root, int threads, int repeats,
                   int referenceIterations, int referenceThreads) {
    Result result;
    result.name = w.name;
    const std::filesystem::path directory = root / w.name;
    writeWorkload(w, 20261218, directory);
    std::filesystem::current_path(directory);
    readParameters();
    omp_set_num_threads(threads);
    const int records = loadWorkloadRecords(result, repeats);
    const std::string initial = slurp("initial.map");
    readMapText(initial, "initial.map");
    const long long nodes = mapNodeCount();
    result.pairsPerIteration = static_cast<double>(records) * static_cast<double>(nodes) * DIMENSION;

    const int referenceRuns = std::min(referenceIterations, NumberOfIteration);
    result.referenceIterations = referenceRuns;
    const std::vector<double> referenceWeights =
        referenceRuns > 0 ? timeReference(result, initial, referenceRuns, referenceThreads, repeats)
                          : std::vector<double>{};
    std::vector<double> directThen, filteredThen;
    result.direct = timeEngine(EngineMethod::direct, initial, records, threads, repeats, referenceRuns, directThen);
    result.filtered =
        timeEngine(EngineMethod::filtered, initial, records, threads, repeats, referenceRuns, filteredThen);
    result.sameAsReference = referenceRuns > 0 && sameBits(directThen, referenceWeights) &&
                             sameBits(filteredThen, referenceWeights);
    if (referenceRuns > 0) {
        // The filtered engine over the reference's iterations, for the ratio.
        readMapText(initial, "initial.map");
        double sum = 0;
        for (int t = 0; t < referenceRuns; ++t) {
            const double start = now();
            calculateChange(t);
            changeWeight(t);
            sum += now() - start;
        }
        result.enginePerIteration = sum / referenceRuns;
    }

    // Checkpoint writing against cp of the file it wrote.
    result.checkpoint = leastTime(repeats + 2, [] { writeMapFile("weight.even", 0); });
    result.checkpointMegabytes = static_cast<double>(std::filesystem::file_size("weight.even")) / 1e6;
    result.cp = leastTime(repeats + 2, [] { shell("cp weight.even weight.copy"); });

    // The whole program, for its memory: the records and the map arrays
    // against the peak resident size.
    const double recordBytes = static_cast<double>(records) * DIMENSION * 8.0;
    const double mapBytes = static_cast<double>(nodes) * (DIMENSION * (3 * 8.0 + 2 * 4.0) + 8.0);
    result.arrayMegabytes = (recordBytes + mapBytes) / (1024.0 * 1024.0);
    releaseRecords();
    const TrainerRun run = runTrainer(directory, threads);
    result.runSeconds = run.seconds;
    result.peakMegabytes = run.peakMegabytes;
    result.whole = timeWholeRuns(directory, NumberOfIteration, repeats);
    std::filesystem::current_path(root);
    return result;
}

// A checkpoint of a 100 x 100 map of 784 components against cp.
std::pair<double, double> bigCheckpoint(const std::filesystem::path& root, int repeats, double& megabytes,
                                        double& formatting) {
    std::filesystem::create_directories(root / "checkpoint");
    std::filesystem::current_path(root / "checkpoint");
    RunSettings settings = currentRunSettings();
    settings.dimension = 784;
    settings.dataInLine = 28;
    applyRunSettings(settings);
    xSizeOfMap = 100;
    ySizeOfMap = 100;
    allocateMapStore();
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t i = 0; i < 100u * 100u * 784u; ++i) ww[0][0][i] = unit(random);
    const double write = leastTime(repeats + 2, [] { writeMapFile("weight.even", 0); });
    megabytes = static_cast<double>(std::filesystem::file_size("weight.even")) / 1e6;
    formatting = leastTime(repeats + 2, [] { recycleMapText(formatMapPieces(0)); });
    const double copy = leastTime(repeats + 2, [] { shell("cp weight.even weight.copy"); });
    std::filesystem::current_path(root);
    return {write, copy};
}

// ---------------------------------------------------------------------------
// The map kinds

struct KindRun {
    const char* name;
    MapTopology topology;
    Neighbourhood neighbourhood;
};

// The kinds on the workload's own schedule (Beta down by one per iteration,
// so every kind spreads at the box's radius), each iteration timed whole
// and its spread alone (spreadNeighbourhood again on the same winner sums),
// the least of `repeats` kept; prints seconds per iteration and the spread's
// cost against the box's.
void timeKinds(const Workload& w, const std::filesystem::path& root, int threads, int repeats,
               const std::vector<KindRun>& kinds) {
    Result unused;
    const std::filesystem::path directory = root / w.name;
    writeWorkload(w, 20261218, directory);
    std::filesystem::current_path(directory);
    readParameters();
    omp_set_num_threads(threads);
    loadWorkloadRecords(unused, 1);
    const std::string initial = slurp("initial.map");
    std::printf("\n%s, map kinds: %dx%d map, DIMENSION %d, %d records, %d iterations, radius Beta - t from %d "
                "(steps); seconds per iteration, the least of %d\n",
                w.name.c_str(), w.rows, w.columns, w.dimension, w.records, w.iterations, w.beta, repeats);
    double boxSpread = 0;
    for (const KindRun& kind : kinds) {
        std::vector<double> whole(static_cast<std::size_t>(NumberOfIteration), 1e300);
        std::vector<double> spread(static_cast<std::size_t>(NumberOfIteration), 1e300);
        for (int rep = 0; rep < repeats; ++rep) {
            readMapText(initial, "initial.map");
            useMapTopology(kind.topology);
            useTrainingKind({kind.neighbourhood, RadiusSchedule::steps, 0, 0, LearningRate::falling});
            for (int t = 0; t < NumberOfIteration; ++t) {
                const std::size_t at = static_cast<std::size_t>(t);
                const double start = now();
                calculateChange(t);
                changeWeight(t);
                whole[at] = std::min(whole[at], now() - start);
                const double spreadStart = now();
                spreadNeighbourhood(t);
                spread[at] = std::min(spread[at], now() - spreadStart);
            }
        }
        useMapTopology({});
        useTrainingKind({});
        double wholeSum = 0, spreadSum = 0;
        for (double t : whole) wholeSum += t;
        for (double t : spread) spreadSum += t;
        const double perIteration = wholeSum / NumberOfIteration;
        const double spreadPerIteration = spreadSum / NumberOfIteration;
        if (boxSpread == 0) boxSpread = spreadPerIteration;
        std::printf("  %-28s spread %.5f s (%.2f x the box's), whole iteration %.5f s\n",
                    (w.name + "-" + kind.name).c_str(), spreadPerIteration, spreadPerIteration / boxSpread,
                    perIteration);
        std::fflush(stdout);
    }
    releaseRecords();
    std::filesystem::current_path(root);
}

}  // namespace

int main(int argc, char** argv) {
    // The team waits between loops as somtrain's does (the user's setting
    // wins), so that the engine's figures and the fork-join are those of a
    // run.
    startWithTeamWaitingDefault(argv);
    // The team a run gets when nobody sets its size, before any is set here.
    const int defaultThreads = omp_get_max_threads();
    int threads = std::max(1, omp_get_num_procs() - 1);
    std::filesystem::path root = std::filesystem::temp_directory_path() / "somtrain-bench";
    std::string only;
    int repeats = 3;
    int referenceIterations = 2;
    int referenceThreads = 0;  // the same as the engine's
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--threads" && a + 1 < argc) threads = std::atoi(argv[++a]);
        else if (arg == "--dir" && a + 1 < argc) root = argv[++a];
        else if (arg == "--only" && a + 1 < argc) only = argv[++a];
        else if (arg == "--path" && a + 1 < argc) {
            // Every kernel set this processor has may be timed.
            const std::string name = argv[++a];
            bool chosen = false;
            for (DistancePath path : {DistancePath::plain, DistancePath::avx2, DistancePath::avx512})
                if (name == kernelTable(path).name) chosen = useDistancePath(path);
            if (!chosen) {
                std::fprintf(stderr, "somtrain-bench: this processor cannot run the kernels \"%s\"\n", name.c_str());
                return 2;
            }
        } else if (arg == "--bounds" && a + 1 < argc) {
            const std::string name = argv[++a];
            if (name == "float") useBoundsArithmetic(BoundsArithmetic::alwaysFloat);
            else if (name == "double") useBoundsArithmetic(BoundsArithmetic::alwaysDouble);
            else if (name == "chosen") useBoundsArithmetic(BoundsArithmetic::automatic);
            else {
                std::fprintf(stderr, "somtrain-bench: --bounds: expected chosen, float or double, got \"%s\"\n",
                             name.c_str());
                return 2;
            }
        } else if (arg == "--repeats" && a + 1 < argc) repeats = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--reference-threads" && a + 1 < argc) referenceThreads = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--reference-iterations" && a + 1 < argc)
            referenceIterations = std::max(0, std::atoi(argv[++a]));
        else {
            std::fprintf(stderr,
                         "usage: somtrain-bench [--threads N] [--dir DIR] [--only W1,W5,W1-kinds,checkpoint] "
                         "[--path plain|avx2|avx512] [--bounds chosen|float|double] [--repeats N] "
                         "[--reference-iterations N] "
                         "[--reference-threads N]\n");
            return 2;
        }
    }
    std::filesystem::create_directories(root);
    root = std::filesystem::absolute(root);

    // records, DIMENSION, values per line, rows, columns, iterations, Beta;
    // whether the reference loops run too (on W5 and W6 they would take
    // hours: the engines are compared with each other there, and the tests
    // hold both to the reference's bits).
    const std::vector<std::pair<Workload, bool>> workloads = {
        {{"W1", 20000, 16, 16, 30, 30, 20, 10}, true},
        {{"W2", 100000, 64, 64, 50, 50, 10, 15}, true},
        {{"W3", 10000, 8, 8, 100, 100, 10, 30}, true},
        {{"W4", 60000, 784, 28, 20, 20, 5, 5}, true},
        {{"W5", 1000000, 32, 16, 40, 40, 50, 20}, false},  // a long training: guesses pay
        {{"W6", 5000, 16, 16, 500, 500, 3, 100}, false},   // a big sparse map: most sources won nothing
    };

    // A misspelt name would otherwise leave a run that measures only the peak.
    for (std::size_t from = 0; !only.empty() && from <= only.size();) {
        const std::size_t comma = std::min(only.find(',', from), only.size());
        const std::string name = only.substr(from, comma - from);
        bool known = name == "checkpoint" || name == "W1-kinds" || name == "W3-kinds" || name == "W6-kinds";
        for (const auto& entry : workloads) known = known || name == entry.first.name;
        if (!known) {
            std::fprintf(stderr, "somtrain-bench: --only: no workload is named \"%s\" (W1 to W6, W1-kinds, W3-kinds, W6-kinds, "
                         "checkpoint)\n",
                         name.c_str());
            return 2;
        }
        from = comma + 1;
    }

    std::printf("somtrain-bench: %d threads of %d cores, winner search on %s\n", threads, omp_get_num_procs(),
                kernelTable(distancePath()).name);
    Peak peakOne = measurePeak(1);
    Peak peakAll = measurePeak(threads);
    std::printf("direct-method peak (%s, sub+mul+add per pair, no FMA): %.1f G pairs/s on 1 thread, "
                "%.1f G pairs/s on %d (scaling %.2f)\n",
                peakAll.path, peakOne.pairsPerSecond / 1e9, peakAll.pairsPerSecond / 1e9, threads,
                peakAll.pairsPerSecond / peakOne.pairsPerSecond);
    // What the cores could do at most: each pair is a subtract, a multiply
    // and an add, and a core of this kind issues two of them per cycle on
    // full vectors (two floating-point ports).
    {
        std::ifstream cpuinfo("/proc/cpuinfo");
        std::string line;
        double megahertz = 0.0;
        while (std::getline(cpuinfo, line))
            if (line.rfind("cpu MHz", 0) == 0) megahertz = std::atof(line.c_str() + line.find(':') + 1);
        const int lanes = std::string(peakAll.path) == "avx512" ? 8 : 4;
        const double perCore = megahertz * 1e6 * 2.0 * lanes / 3.0;
        std::printf("theoretical: %.2f GHz x 2 vector ports x %d lanes / 3 operations = %.1f G pairs/s per core, "
                    "%.1f G pairs/s on %d cores (the peak kernel reaches %.0f%% and %.0f%%)\n",
                    megahertz / 1e3, lanes, perCore / 1e9, perCore * threads / 1e9, threads,
                    100.0 * peakOne.pairsPerSecond / perCore, 100.0 * peakAll.pairsPerSecond / (perCore * threads));
    }
    {
        const auto [least, median] = forkJoinCost(threads);
        const auto [defaultLeast, defaultMedian] = forkJoinCost(defaultThreads);
        std::printf("fork-join of an empty parallel region: %.2f us least, %.2f us median on %d threads; %.2f us, "
                    "%.2f us on the default %d\n",
                    least * 1e6, median * 1e6, threads, defaultLeast * 1e6, defaultMedian * 1e6, defaultThreads);
    }
    std::fflush(stdout);

    for (const auto& [w, withReference] : workloads) {
        if (!only.empty() && ("," + only + ",").find("," + w.name + ",") == std::string::npos) continue;
        // The peak beside each workload, as the machine's load changes.
        peakOne = measurePeak(1);
        peakAll = measurePeak(threads);
        const Result r = runWorkload(w, root, threads, repeats, withReference ? referenceIterations : 0,
                                     referenceThreads > 0 ? referenceThreads : threads);
        const Peak afterOne = measurePeak(1);
        const Peak afterAll = measurePeak(threads);
        if (afterOne.pairsPerSecond > peakOne.pairsPerSecond) peakOne = afterOne;
        if (afterAll.pairsPerSecond > peakAll.pairsPerSecond) peakAll = afterAll;
        std::printf("\n%s: %d records, DIMENSION %d, %dx%d map, %d iterations, Beta %d\n", r.name.c_str(),
                    w.records, w.dimension, w.rows, w.columns, w.iterations, w.beta);
        std::printf("  peak beside it (best before and after): %.1f G pairs/s on 1 thread, %.1f on %d\n",
                    peakOne.pairsPerSecond / 1e9, peakAll.pairsPerSecond / 1e9, threads);
        if (r.referenceIterations > 0)
            std::printf("  reference loops (iterations 0-%d, %d threads): %.4f s/iteration, filtered engine %.5f, "
                        "ratio %.1f; both engines the same bytes as the reference: %s\n",
                        r.referenceIterations - 1, referenceThreads > 0 ? referenceThreads : threads,
                        r.referencePerIteration, r.enginePerIteration, r.referencePerIteration / r.enginePerIteration,
                        r.sameAsReference ? "yes" : "NO");
        const double peakScaling = peakAll.pairsPerSecond / peakOne.pairsPerSecond;
        for (const auto& [label, e] : {std::pair<const char*, const EngineRun&>{"direct engine", r.direct},
                                       std::pair<const char*, const EngineRun&>{"filtered engine", r.filtered}}) {
            const double rate = r.pairsPerIteration / e.searchSeconds;
            std::printf("  %-15s %.5f s/iteration; winner search %.5f s, %.1f G pairs/s decided (%.2f x peak), "
                        "%.1f%% of distances summed in full; 1 -> %d threads (iteration 0) %.4f -> %.5f s, "
                        "scaling %.2f (%.0f%% of the peak kernel's %.2f)\n",
                        label, e.perIteration, e.searchSeconds, rate / 1e9, rate / peakAll.pairsPerSecond,
                        100.0 * e.summedShare, threads, e.oneThread, e.allThreads, e.oneThread / e.allThreads,
                        100.0 * e.oneThread / e.allThreads / peakScaling, peakScaling);
        }
        std::printf("  filtered against direct: %.2f x per iteration, %.2f x in the winner search; same bytes: %s\n",
                    r.direct.perIteration / r.filtered.perIteration,
                    r.direct.searchSeconds / r.filtered.searchSeconds,
                    sameBits(r.direct.weights, r.filtered.weights) ? "yes" : "NO");
        std::printf("  loading %.0f MB: %.3f s, wc -l %.3f s, ratio %.2f\n", r.fileMegabytes, r.load, r.wc,
                    r.load / r.wc);
        std::printf("  checkpoint %.1f MB: %.4f s, cp %.4f s, ratio %.2f\n", r.checkpointMegabytes, r.checkpoint,
                    r.cp, r.checkpoint / r.cp);
        std::printf("  whole run of somtrain: %.2f s, peak memory %.1f MB for %.1f MB of records and map "
                    "arrays (%.2f)\n",
                    r.runSeconds, r.peakMegabytes, r.arrayMegabytes, r.peakMegabytes / r.arrayMegabytes);
        std::printf("  whole runs as users start them (%d default threads, checkpoints written): %.5f s/iteration "
                    "((t(%d) - t(0)) / %d, least of %d), the filtered engine's %.5f (%.2f x); threads seen in one "
                    "run: %zu\n",
                    defaultThreads, r.whole.perIteration, w.iterations, w.iterations, repeats,
                    r.filtered.perIteration, r.whole.perIteration / r.filtered.perIteration, r.whole.threadsSeen);
        std::fflush(stdout);
    }
    // The kinds: today's box first, the others against it.
    {
        const MapTopology flat{GridShape::rectangular, false}, toroidal{GridShape::rectangular, true},
            hexagonal{GridShape::hexagonal, false}, toroidalHexagonal{GridShape::hexagonal, true};
        const std::vector<KindRun> kinds = {
            {"box", flat, Neighbourhood::box},
            {"gaussian", flat, Neighbourhood::gaussian},
            {"toroidal-box", toroidal, Neighbourhood::box},
            {"toroidal-gaussian", toroidal, Neighbourhood::gaussian},
            {"hex-bubble", hexagonal, Neighbourhood::bubble},
            {"hex-gaussian", hexagonal, Neighbourhood::gaussian},
            {"toroidal-hex-gaussian", toroidalHexagonal, Neighbourhood::gaussian},
        };
        const std::vector<KindRun> big = {{"box", flat, Neighbourhood::box},
                                          {"hex-gaussian", hexagonal, Neighbourhood::gaussian}};
        for (const auto& [w, withReference] : workloads) {
            const std::string name = w.name + "-kinds";
            if (w.name != "W1" && w.name != "W3" && w.name != "W6") continue;
            if (!only.empty() && ("," + only + ",").find("," + name + ",") == std::string::npos) continue;
            timeKinds(w, root, threads, repeats, w.name == "W6" ? big : kinds);
        }
    }
    // The peak once more, now that the machine may be quieter.
    const Peak oneAgain = measurePeak(1);
    const Peak allAgain = measurePeak(threads);
    std::printf("\ndirect-method peak measured again: %.1f G pairs/s on 1 thread, %.1f G pairs/s on %d\n",
                oneAgain.pairsPerSecond / 1e9, allAgain.pairsPerSecond / 1e9, threads);
    if (only.empty() || only.find("checkpoint") != std::string::npos) {
        double megabytes = 0;
        double formatting = 0;
        auto [write, copy] = bigCheckpoint(root, repeats, megabytes, formatting);
        std::printf("\ncheckpoint of a 100x100 map of DIMENSION 784 (%.0f MB): %.3f s (of which the text %.3f s), "
                    "cp %.3f s, ratio %.2f\n",
                    megabytes, write, formatting, copy, write / copy);
    }
    return 0;
}
