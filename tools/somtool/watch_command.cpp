/*
 * Follows a training from outside through the checkpoints it writes, printing a line for each
 * iteration and, with data files, measuring each map on their records. runWatch checks the
 * options, loads parameters and data, then loops: report the new checkpoints, test for the end,
 * wait for a change in the folder. Report owns the terminal output and keeps the progress bar
 * apart from the lines. After the loop come the learning curve, a summary and the exit status.
 */
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "command_support.h"
#include "commands.h"
#include "drawing.h"
#include "file_replacement.h"
#include "maps/file_access.h"
#include "maps/map_measures.h"
#include "parameters.h"
#include "run_error.h"
#include "standard_streams.h"
#include "training.h"
#include "watch_curve.h"
#include "watch_follow.h"

namespace {

// The handler only sets this flag, which is about all a signal handler may portably do. The main
// loop tests it after each round of checkpoints, so a stopped watch still draws its curve and
// prints its summary.
volatile std::sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }

// With data, the measures run this much nicer than the training.
constexpr int measureNiceness = 10;

// User and system time of the whole process, all threads together, so it can exceed the elapsed
// time.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The lines on standard output and, when standard error is a terminal, a
// progress bar with the time left under them.
class Report {
public:
    // The bar needs a terminal: in a redirected standard error its control sequences would end up
    // in the file.
    Report(int iterations, bool measured) : iterations_(iterations), measured_(measured), bar_(isatty(STDERR_FILENO) == 1) {
        char head[100];
        std::snprintf(head, sizeof head, "%9s  %6s  %-10s  %9s%s\n", "iteration", "radius", "rate", "elapsed s",
                      measured ? "  quantization  topographic" : "");
        writeStandardOutput(head);
    }

    // One iteration; the time and the measures are NaN where they are not
    // known.
    void line(int t, double elapsed, double quantization, double topographic, double secondsLeft) {
        // The bar goes first, or the new line would be written behind it when both streams share a
        // terminal.
        clearBar();
        char text[200];
        // Only NaN is unequal to itself, so this asks whether the time is known. `length` is where
        // the measures are then appended.
        int length = elapsed == elapsed
                         ? std::snprintf(text, sizeof text, "%9d  %6d  %-10.6g  %9.3f", t, neighbor(t), alpha(t), elapsed)
                         : std::snprintf(text, sizeof text, "%9d  %6d  %-10.6g  %9s", t, neighbor(t), alpha(t), "-");
        if (measured_) {
            if (quantization == quantization)
                std::snprintf(text + length, sizeof text - length, "  %12.6g  %11.6g", quantization, topographic);
            else
                std::snprintf(text + length, sizeof text - length, "  %12s  %11s", "-", "-");
        }
        writeStandardOutput(std::string(text) + "\n");
        // Iterations count from 0, so after iteration t there are t + 1 done.
        drawBar(t + 1, secondsLeft);
    }

    void note(const std::string& text) {
        clearBar();
        writeStandardError("watch: " + text + "\n");
    }

    void finish() { clearBar(); }

private:
    void clearBar() {
        // Back to the first column, then erase to the end of the line.
        if (bar_ && shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }
    void drawBar(int done, double secondsLeft) {
        // Without iterations there is no share to draw, and the division below would be by zero.
        if (!bar_ || iterations_ <= 0) return;
        constexpr int width = 40;
        // 25 of 100 iterations fill 25 * 40 / 100 = 10 of the 40 places. The limit keeps width -
        // filled from going negative, which as a size would be huge.
        const int filled = std::min(width, done * width / iterations_);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(width - filled), '.');
        char left[64] = "";
        // A negative time means that no pace is known yet; the bar then shows only the count.
        if (secondsLeft >= 0 && done < iterations_) std::snprintf(left, sizeof left, ", %.0f s left", secondsLeft);
        std::fprintf(stderr, "\rtraining [%s] %d/%d%s", bar.c_str(), done, iterations_, left);
        std::fflush(stderr);
        shown_ = true;
    }

    int iterations_;
    bool measured_;
    bool bar_;
    bool shown_ = false;
};

}  // namespace

int runWatch(int argc, char** argv) {
    const ParsedArguments arguments = parseArguments(
        "watch", argc, argv, {{"data", 0, true}, {"curve", 0, true}, {"threads", 0, true}, paramOption});
    if (arguments.help) return showHelp("watch");
    // --data FILE, repeated, and the files after it.
    std::vector<std::string> dataFiles;
    // Goes through all options because --data may be repeated.
    for (const auto& [name, value] : arguments.options)
        if (name == "data") dataFiles.push_back(value);
    if (!arguments.operands.empty() && dataFiles.empty())
        raiseError(ErrorKind::usage, "watch: data files are named with --data (see 'somtool watch --help')");
    dataFiles.insert(dataFiles.end(), arguments.operands.begin(), arguments.operands.end());
    const bool measured = !dataFiles.empty();
    const std::string curvePath = arguments.value("curve").value_or("");
    if (arguments.has("curve") && curvePath.empty()) raiseError(ErrorKind::usage, "--curve: the file name is empty");
    if (!curvePath.empty() && !measured)
        raiseError(ErrorKind::usage, "--curve: the learning curve needs --data, to measure the maps");
    // Worked out before the data are loaded and the waiting begins, not at the end of a long
    // training.
    const ImageFormat curveFormat = curvePath.empty() ? ImageFormat::png : imageFormatFor(curvePath);
    if (arguments.has("threads") && !measured) raiseError(ErrorKind::usage, "--threads: only with --data");
    const int threads = arguments.has("threads") ? parseIntegerOption("--threads", *arguments.value("threads"), 1, 4096) : 2;

    loadParameters(paramPath(arguments));
    RecordList records;
    if (measured) {
        // The measures give way to the training: a lower priority (the
        // threads started from here inherit it) and few threads.
        setpriority(PRIO_PROCESS, 0, std::min(19, getpriority(PRIO_PROCESS, 0) + measureNiceness));
        omp_set_num_threads(threads);
        loadTrainingSet(dataFiles);
        records = collectRecords();
        if (records.records.empty()) raiseError(ErrorKind::input, "watch: the data files hold no record");
    }

    // The flags stay zero, so without SA_RESTART a signal interrupts a blocking system call
    // instead of having it resumed. Until this point SIGINT and SIGTERM keep the handling the
    // process started with.
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    CheckpointFollower follower;
    const int iterations = NumberOfIteration;
    const double started = wallClockSeconds();
    Report report(iterations, measured);
    std::vector<CurvePoint> curve;
    int last = -1;             // the last iteration reported
    // Stays equal to `started` when the watch was there before the first checkpoint and moves to
    // that checkpoint's time when it joined a running training. The pace and the summary below
    // tell the two cases apart by this equality.
    double origin = started;   // elapsed times count from here
    int firstSeen = -1;
    double firstSeenAt = 0.0, lastSeenAt = 0.0;
    long long mapsMeasured = 0;
    bool ended = false;
    bool folderDeleted = false;

    std::vector<Checkpoint> found = follower.newCheckpoints(last, measured);
    if (found.empty()) {
        report.note("waiting for the first checkpoint of a training in this folder");
    } else {
        origin = found.front().writtenAt;
        report.note("joined the training at iteration " + std::to_string(found.front().iteration));
    }
    for (;;) {
        for (Checkpoint& checkpoint : found) {
            // Keeps the reported iterations strictly rising, whatever the follower returns.
            if (checkpoint.iteration <= last) continue;
            // Iterations whose checkpoint was replaced before it could be
            // read: their schedule is known, their maps are gone.
            for (int t = last + 1; t < checkpoint.iteration && firstSeen >= 0; ++t)
                report.line(t, 0.0 / 0.0, 0.0 / 0.0, 0.0, -1);
            // NaN stands for "not measured", as Report expects it.
            double quantization = 0.0 / 0.0, topographic = 0.0 / 0.0;
            if (measured) {
                // The text is moved out of the checkpoint, which is why the loop takes it by
                // non-const reference. Only its name, iteration and time may be used after this.
                loadMapText(std::move(checkpoint.text), checkpoint.name);
                requireNodes(checkpoint.name);
                const MapQuality quality = measureQuality(records.records.data(), records.records.size());
                quantization = quality.quantizationError;
                topographic = quality.topographicError;
                curve.push_back({checkpoint.iteration, quantization, topographic});
                ++mapsMeasured;
            }
            if (firstSeen < 0) {
                firstSeen = checkpoint.iteration;
                firstSeenAt = checkpoint.writtenAt;
            }
            lastSeenAt = checkpoint.writtenAt;
            last = checkpoint.iteration;
            // The time left at the mean pace of the iterations seen.
            double perIteration = -1;
            // Iteration 10 written at 100 s and 14 at 108 s give 8 / 4 = 2 s each; of 100
            // iterations 85 remain, so 170 s are left. With a single checkpoint the pace counts
            // from the start of the watch over last + 1 iterations, but only if the watch was
            // waiting then. After joining a running training one checkpoint gives no pace, and the
            // time left stays unknown.
            if (last > firstSeen) perIteration = (lastSeenAt - firstSeenAt) / (last - firstSeen);
            else if (origin == started && last >= 0) perIteration = (lastSeenAt - origin) / (last + 1);
            const double left = perIteration >= 0 ? perIteration * (iterations - 1 - last) : -1;
            report.line(last, checkpoint.writtenAt - origin, quantization, topographic, left);
        }
        // With no iterations, `last` at -1 would already pass the first test and end the watch at
        // once; such a training ends through `ended` instead.
        if (last >= iterations - 1 && iterations > 0) break;
        // Tested only after the checkpoints found have been reported, so those written just before
        // the training ended or the folder went are not lost.
        if (ended || stopRequested || folderDeleted) break;
        const FolderChange change = follower.waitForChange();
        ended = change == FolderChange::trainingEnded;
        folderDeleted = change == FolderChange::folderDeleted;
        // Looks again whatever the change was, the last one included; the loop then reports what
        // is found before it tests for the end.
        found = follower.newCheckpoints(last, measured);
    }
    report.finish();
    // A training that ended counts as complete even if its last checkpoint was never seen.
    const bool complete = last >= iterations - 1 || ended;
    // A folder deleted under the watch takes the training with it: nothing
    // more can come, and the curve of a part of it is not drawn.
    const bool lost = folderDeleted && !complete;
    // The drawing's caches go once the curve is drawn, before its file is
    // written, which may fail.
    std::string picture;
    if (!curvePath.empty() && !lost) picture = drawLearningCurve(curve, iterations, curveFormat);
    releaseDrawingCaches();
    if (!curvePath.empty() && !lost) writeOutputFile(curvePath.c_str(), picture);
    char summary[300];
    const std::string where = last >= 0 ? "after iteration " + std::to_string(last) : "before any checkpoint";
    // A training of no iteration writes weight.final alone.
    const std::string range = iterations > 0 ? " of 0 to " + std::to_string(iterations - 1)
                                             : " (NumberOfIteration is " + std::to_string(iterations) + ")";
    std::snprintf(summary, sizeof summary, "%s %s%s, %.3f s since the %s; %.3f s of processor time",
                  complete ? "the training ended" : "stopped", where.c_str(), range.c_str(),
                  wallClockSeconds() - origin, origin == started ? "start of watch" : "first checkpoint seen",
                  processorSeconds());
    std::string text = summary;
    if (measured)
        text += " for measuring " + std::to_string(mapsMeasured) + " maps on " + std::to_string(threads) +
                " threads at nice +" + std::to_string(measureNiceness);
    // The summary comes before the error for a deleted folder, so it is printed in that case too.
    report.note(text);
    if (lost)
        raiseError(ErrorKind::system,
                   std::string("watch: the folder of the training was deleted") +
                       (curvePath.empty() ? "" : "; no learning curve is drawn"),
                   ENOENT);
    if (!curvePath.empty() && curve.empty()) report.note("no map was measured; the learning curve is empty");
    // 130 is the shell's status for a program ended by Ctrl-C, 128 plus signal number 2; a stop by
    // SIGTERM returns it as well.
    return complete ? 0 : 130;
}
