// Results written on standard output and standard error. A result that does
// not reach its stream (a full device, a file-size limit, a pipe's reader
// gone) is a failure of the program like any other: each write is checked
// and flushed at once, and the streams are closed, and checked, before the
// program ends.
#pragma once

#include <string>

// Writes `text` on standard output and flushes it; raises an error naming
// "standard output" when that fails.
void writeStandardOutput(const std::string& text);

// As writeStandardOutput, on standard error; the error names "standard
// error" (and its report cannot be seen, but the exit status says it).
void writeStandardError(const std::string& text);

// At the end of a program whose exit status is `status`: flushes and closes
// standard output and standard error. Returns `status`, or `failureStatus`
// (the status of the program's failures) when a stream could not take what
// was written to it; a failure of standard output is then reported, unless
// the program has failed already (its one line is out).
int closeStandardStreams(int status, int failureStatus = 1);
