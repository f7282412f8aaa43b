#include "program_start.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>

void prepareProcess() { std::signal(SIGXFSZ, SIG_IGN); }

int runReportingErrors(const char* program, const std::function<int()>& run, void (*afterReport)()) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", program);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.what());
    }
    if (afterReport != nullptr) afterReport();
    return 1;
}
