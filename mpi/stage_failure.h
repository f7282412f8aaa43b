// Failures in a run of many processes. A process that meets a failure notes
// it and goes on to the next point where all processes settle; there the
// earliest failure of all (in the order a single process would have met them)
// is printed once, by the process that met it, and every process stops. So an
// error on one process ends all of them with one message, and no process waits
// for a partner that has given up.
#pragma once

#include <climits>
#include <exception>
#include <string>

#include "program_start.h"

// Thrown on every process once a failure has been settled and printed.
struct RunStopped {};

// Where a failure lies in the order of one process's run: data file `file`,
// line `line` of it (0 for the file as a whole). Stages without files use 0.
inline long long failureOrder(int file, long long line) {
    constexpr long long linesPerFile = 1LL << 40;
    if (line >= linesPerFile) line = linesPerFile - 1;
    return static_cast<long long>(file) * linesPerFile + line;
}

// The data file of a failure order.
inline int failureFile(long long order) { return static_cast<int>(order >> 40); }

// The order of a failure that comes after every line of `file`.
inline long long failureAfterFile(int file) { return failureOrder(file, LLONG_MAX); }

class StageFailure {
public:
    // Keeps the failure if it comes before the one already noted.
    void note(long long order, const std::string& message) {
        if (order < order_) {
            order_ = order;
            message_ = message;
        }
    }

    bool failed() const { return order_ != LLONG_MAX; }
    long long order() const { return order_; }

    // Runs `work`; an error it raises (memory included) is noted at `order`.
    // Returns whether it finished.
    template <typename Work>
    bool attempt(long long order, Work&& work) {
        try {
            work();
            return true;
        } catch (const std::exception& error) {
            note(order, failureMessage(error));
        }
        return false;
    }

    // Called by every process at the same point of the run. When any process
    // has noted a failure, the earliest is printed and RunStopped is thrown on
    // every process.
    void settle();

    // The smallest order noted on any process (LLONG_MAX when none); every
    // process calls it at the same point. Nothing is printed.
    long long earliestOfAll() const;

private:
    long long order_ = LLONG_MAX;
    std::string message_;
};
