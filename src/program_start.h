// The start and the end that every program of the system shares.
#pragma once

#include <functional>

// Sets the process up before anything is written: with a file-size limit, a
// write that passes it fails with EFBIG and is reported, instead of the
// signal ending the process.
void prepareProcess();

// Runs `run` and returns its exit status. An error that it raises is printed
// as the one line "<program>: <message>" on standard error (memory that runs
// out as "<program>: out of memory"), `afterReport` is called when given, and
// the status is 1.
int runReportingErrors(const char* program, const std::function<int()>& run,
                       void (*afterReport)() = nullptr);
