// The run killed with SIGKILL at random moments, trial after trial in one
// working directory: whatever the moment, every weight.even, weight.odd and
// weight.final present afterwards is a complete map that the trainer reads
// back, and no temporary file is left half written. A map file is written
// through an unnamed temporary file that gets a name only once complete; a
// kill in the moment between that name and the rename can leave
// "<name>.new", itself complete, which the next run takes. Where the file
// system has no unnamed files (played by the fault shim) the temporary file
// is named from the start, and a kill can leave that one, "<name>.tmp.*".
//
// The moments are picked from the run's own progress rather than from the
// clock: the test watches the working directory and kills the run a random
// number of file events (creation, write, close, rename) after its start,
// plus a random few microseconds, so that every kill lands inside the run,
// however loaded the machine is. Every other trial runs on a slow disk (the
// fault shim writes 4 KiB at a time after a pause), so that many kills land
// inside the writing of a map file.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "child_process.h"
#include "fixtures.h"

namespace fs = std::filesystem;

namespace {

// A 40 x 40 map of eight components: every map file is about 130 KB, so a
// good share of the run is spent writing them.
const Parameters killedRun{.dimension = 8, .dataInLine = 4, .lines = 2, .maxData = 1000,
                           .iterations = 12, .maxMapSize = 40, .beta = 4};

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

// Watches a directory for the file events of a run.
class DirectoryEvents {
public:
    explicit DirectoryEvents(const fs::path& directory) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0)
            inotify_add_watch(fd_, directory.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~DirectoryEvents() {
        if (fd_ >= 0) close(fd_);
    }
    bool ready() const { return fd_ >= 0; }

    // Drops the events still queued from an earlier run.
    void drain() {
        alignas(inotify_event) char buffer[1 << 14];
        while (read(fd_, buffer, sizeof buffer) > 0) {
        }
    }

    // Waits until `count` events have come or the child `pid` has ended
    // (it is not reaped); returns the number of events seen.
    long long await(long long count, pid_t pid) {
        long long seen = 0;
        alignas(inotify_event) char buffer[1 << 14];
        while (seen < count) {
            pollfd watch{fd_, POLLIN, 0};
            poll(&watch, 1, 5);
            for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
                for (char* p = buffer; p < buffer + got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(p);
                    ++seen;
                    p += sizeof(inotify_event) + event->len;
                }
            }
            siginfo_t info{};
            if (seen < count && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid)
                break;
        }
        return seen;
    }

private:
    int fd_;
};

// A temporary file of a map file: one of the three names, then `mark` and
// whatever follows it.
bool isMapName(const std::string& name, const std::string& mark) {
    for (const char* map : {"weight.even", "weight.odd", "weight.final"})
        if (name.rfind(map + mark, 0) == 0) return mark.back() == '.' || name == map + mark;
    return false;
}

void sleepMicroseconds(long long span) {
    const timespec request{static_cast<time_t>(span / 1000000), static_cast<long>(span % 1000000) * 1000};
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

    // Trials in four ways: a fast or a slow disk, with unnamed temporary
    // files or without. A whole run of each way counts the file events over
    // which its kills are spread.
    struct Way {
        bool slow;
        bool unnamed;
    };
    const Way ways[4] = {{false, true}, {true, true}, {false, false}, {true, false}};
    auto setupFor = [&](const Way& way) {
        ChildSetup wayed = setup;
        std::vector<std::string> settings;
        if (way.slow) settings.push_back("SOMTRAIN_SHIM_PAUSE_US=20");
        if (!way.unnamed) settings.push_back("SOMTRAIN_SHIM_NO_TMPFILE=1");
        if (!settings.empty()) wayed.environment = shimEnvironment(settings);
        return wayed;
    };
    DirectoryEvents events(directory);
    ASSERT_TRUE(events.ready()) << "inotify is not available";
    long long eventsOfARun[4] = {};
    for (int w = 0; w < 4; ++w) {
        events.drain();
        const pid_t whole = startTrainer(setupFor(ways[w]));
        eventsOfARun[w] = events.await(1LL << 40, whole);
        ASSERT_EQ(waitTrainer(whole).exitStatus, 0);
        ASSERT_GT(eventsOfARun[w], 10);
        ASSERT_EQ(strayWeightFiles(directory), std::vector<std::string>{});
    }

    std::mt19937 generator(2024);
    std::uniform_int_distribution<long long> extraMicroseconds(-300, 300);  // none below 0
    int killed = 0;
    int namedLeft = 0;    // trials without unnamed files that left their temporary file
    int unnamedLeft = 0;  // trials with them that left "<name>.new"
    // A kill after the end of a run tests nothing: 40 trials at least, and
    // more until 20 kills have landed inside a run. On an idle machine most
    // do; on a busy one the test may see an event late, when the run is
    // further on or over.
    const int leastTrials = 40;
    const int killsWanted = 20;
    const int mostTrials = 400;
    int trials = 0;
    int linkedBefore = 0;
    for (; (trials < leastTrials || killed < killsWanted) && trials < mostTrials; ++trials) {
        const int trial = trials;
        const Way& way = ways[trial % 4];
        events.drain();
        const pid_t pid = startTrainer(setupFor(way));
        events.await(std::uniform_int_distribution<long long>(0, eventsOfARun[trial % 4] - 1)(generator), pid);
        const long long extra = extraMicroseconds(generator);
        if (extra > 0) sleepMicroseconds(extra);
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
        int temporaries = 0;
        int linkedFiles = 0;
        for (const std::string& name : strayWeightFiles(directory)) {
            if (isMapName(name, ".new")) {
                ++linkedFiles;
                // Left from this trial or an earlier one: complete, and taken by a later write.
                std::string why;
                EXPECT_TRUE(isCompleteMap(readFile(directory / name), readingParameters, why))
                    << "trial " << trial << ": " << name << ": " << why;
                continue;
            }
            EXPECT_FALSE(way.unnamed) << "trial " << trial << ": " << name << " left with unnamed temporary files";
            EXPECT_TRUE(isMapName(name, ".tmp.")) << "trial " << trial << ": " << name;
            ++temporaries;
            fs::remove(directory / name);
        }
        EXPECT_LE(temporaries, 1) << "trial " << trial;
        namedLeft += temporaries;
        unnamedLeft += linkedFiles > linkedBefore;
        linkedBefore = linkedFiles;
    }
    EXPECT_GE(killed, killsWanted) << "only " << killed << " of " << trials
                                   << " kills landed before the end of the run";
    // A whole run takes the place of every "<name>.new" left.
    ASSERT_EQ(runTrainerChild(setup).exitStatus, 0);
    EXPECT_EQ(strayWeightFiles(directory), std::vector<std::string>{});
    std::printf("%d of %d runs killed; %d named temporary files left without unnamed files, "
                "%d trials with them ended with a linked one\n",
                killed, trials, namedLeft, unnamedLeft);
    fs::remove_all(directory);
}

}  // namespace
