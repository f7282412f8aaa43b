#include "program_start.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>

#include "defined_arithmetic.h"

namespace {

const char* programName = "";

}  // namespace

void prepareProcess(const char* program) {
    programName = program;
    std::signal(SIGXFSZ, SIG_IGN);
    // The program's own arithmetic too (somtool's scaling and measures, the
    // driver's), whatever a preloaded library set before main; the threads
    // started later inherit it.
    useDefinedArithmetic();
}

void reportFailure(const char* message) {
    char separator[] = ": ";
    char end[] = "\n";
    iovec parts[] = {{const_cast<char*>(programName), std::strlen(programName)},
                     {separator, 2},
                     {const_cast<char*>(message), std::strlen(message)},
                     {end, 1}};
    iovec* next = parts;
    int left = 4;
    while (left > 0) {
        const ssize_t written = ::writev(STDERR_FILENO, next, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // nowhere left to report to
        // What a short write left over goes in the next one.
        std::size_t done = static_cast<std::size_t>(written);
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}

const char* failureMessage(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "out of memory";
    return error.what();
}

int runReportingErrors(const std::function<int()>& run, int failureStatus, void (*afterReport)()) {
    try {
        return run();
    } catch (const std::exception& error) {
        reportFailure(failureMessage(error));
    }
    if (afterReport != nullptr) afterReport();
    return failureStatus;
}
