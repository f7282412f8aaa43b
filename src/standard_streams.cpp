#include "standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "program_start.h"
#include "run_error.h"

namespace {

void writeChecked(std::FILE* stream, const char* name, const std::string& text) {
    errno = 0;
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), stream);
    if (written != text.size() || std::fflush(stream) != 0)
        raiseFileError(ErrorKind::fileWrite, name, "write", errno != 0 ? errno : EIO);
}

// Flushes and closes `stream`: 0, or the errno of what failed. A stream that
// was never open (its descriptor closed from the start) and took nothing is
// no failure.
int closeChecked(std::FILE* stream) {
    errno = 0;
    const bool flushed = std::fflush(stream) == 0;
    int error = flushed ? 0 : errno;
    // A write that failed before, unchecked, leaves the error flag.
    if (error == 0 && std::ferror(stream) != 0) error = EIO;
    if (std::fclose(stream) != 0 && error == 0 && errno != EBADF) error = errno != 0 ? errno : EIO;
    return error;
}

}  // namespace

void writeStandardOutput(const std::string& text) { writeChecked(stdout, "standard output", text); }

void writeStandardError(const std::string& text) { writeChecked(stderr, "standard error", text); }

int closeStandardStreams(int status, int failureStatus) {
    const bool failedAlready = status == failureStatus;
    const int outputError = closeChecked(stdout);
    if (outputError != 0 && !failedAlready)
        reportFailure((std::string("standard output: cannot write: ") + std::strerror(outputError)).c_str());
    const int errorStreamError = closeChecked(stderr);
    return outputError != 0 || errorStreamError != 0 ? failureStatus : status;
}
