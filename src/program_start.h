// The start and the end that every program of the system shares.
#pragma once

#include <exception>
#include <functional>

// Sets the process up before anything is written, under the name that its
// reports begin with ("somtrain", "somtool", "somtrain-mpi"). With a
// file-size limit, a write that passes it fails with EFBIG and is reported,
// instead of the signal ending the process. Sets the defined arithmetic
// (defined_arithmetic.h) on the calling thread for the rest of the process.
void prepareProcess(const char* program);

// Writes the one line "<program>: <message>" on standard error, in one piece,
// so that output from another thread or process does not cut it. Every
// failure a program reports goes out through here. It allocates nothing: the
// failure may be memory that ran out.
void reportFailure(const char* message);

// The message that reports `error`: "out of memory" for memory that ran out
// (std::bad_alloc has none of its own), its own message otherwise. It lives
// as long as `error`.
const char* failureMessage(const std::exception& error);

// Runs `run` and returns its exit status. An error that it raises is
// reported, `afterReport` is called when given, and the status is
// `failureStatus`.
int runReportingErrors(const std::function<int()>& run, int failureStatus = 1, void (*afterReport)() = nullptr);
